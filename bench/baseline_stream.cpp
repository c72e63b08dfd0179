// The memory bound and the one-element call, baseline instruction set.
#include <xmmintrin.h>

#include "bench/baselines.h"

namespace qvxbench {

void streamRows(const float* d, const float* n, float* q, int32_t len) {
    int32_t i = 0;
    for (; i + 8 <= len; i += 8) {
        const __m128 a = _mm_add_ps(_mm_loadu_ps(n + i), _mm_loadu_ps(d + i));
        const __m128 b = _mm_add_ps(_mm_loadu_ps(n + i + 4), _mm_loadu_ps(d + i + 4));
        _mm_storeu_ps(q + i, a);
        _mm_storeu_ps(q + i + 4, b);
    }
    for (; i < len; ++i) q[i] = n[i] + d[i];
}

__attribute__((noinline)) float divideOne(float n, float d) { return n / d; }

}  // namespace qvxbench
