// Plain packed division, 128-bit vectors.
#include <xmmintrin.h>

#include "bench/baselines.h"

namespace qvxbench {

void plainDivSse(const float* d, const float* n, float* q, int32_t len) {
    int32_t i = 0;
    // The bound keeps whole vectors inside the row: len 10 handles elements 0 to 7 here, 8 and 9
    // below.
    for (; i + 4 <= len; i += 4)
        _mm_storeu_ps(q + i, _mm_div_ps(_mm_loadu_ps(n + i), _mm_loadu_ps(d + i)));
    for (; i < len; ++i) q[i] = n[i] / d[i];
}

}  // namespace qvxbench
