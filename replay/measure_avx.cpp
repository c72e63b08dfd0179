// VRCPPS (256-bit) on input patterns. Compiled for AVX.
#include <immintrin.h>

#include "replay/measure.h"

namespace qvx {
namespace replay {

// Runs the instruction on eight patterns at a time, then on each leftover pattern alone in a
// zero-padded vector, so nothing past n is touched.
void measureRcp256(const uint32_t* in, uint32_t* out, uint32_t n) {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(reinterpret_cast<float*>(out + i),
                         _mm256_rcp_ps(_mm256_loadu_ps(reinterpret_cast<const float*>(in + i))));
    for (; i < n; ++i) {
        float v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        __builtin_memcpy(v, in + i, 4);
        _mm256_storeu_ps(v, _mm256_rcp_ps(_mm256_loadu_ps(v)));
        __builtin_memcpy(out + i, v, 4);
    }
    // Clears the upper register halves, which spares SSE code run afterwards a transition penalty.
    _mm256_zeroupper();
}

}  // namespace replay
}  // namespace qvx
