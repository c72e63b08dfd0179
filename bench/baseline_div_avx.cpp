// Plain packed division, 256-bit vectors. The only file of the suite
// compiled for AVX.
#include <immintrin.h>

#include "bench/baselines.h"

namespace qvxbench {

void plainDivAvx(const float* d, const float* n, float* q, int32_t len) {
    int32_t i = 0;
    for (; i + 8 <= len; i += 8)
        _mm256_storeu_ps(q + i, _mm256_div_ps(_mm256_loadu_ps(n + i), _mm256_loadu_ps(d + i)));
    for (; i < len; ++i) q[i] = n[i] / d[i];
}

}  // namespace qvxbench
