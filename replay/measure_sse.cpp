// RCPPS on input patterns. Compiled for SSE alone.
#include <xmmintrin.h>

#include "replay/measure.h"

namespace qvx {
namespace replay {

void measureRcp128(const uint32_t* in, uint32_t* out, uint32_t n) {
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(reinterpret_cast<float*>(out + i),
                      _mm_rcp_ps(_mm_loadu_ps(reinterpret_cast<const float*>(in + i))));
    for (; i < n; ++i) {
        float v[4] = {0, 0, 0, 0};
        __builtin_memcpy(v, in + i, 4);
        _mm_storeu_ps(v, _mm_rcp_ps(_mm_loadu_ps(v)));
        __builtin_memcpy(out + i, v, 4);
    }
}

}  // namespace replay
}  // namespace qvx
