// The quotient scan of div/special_scan.h on eight lanes. Compiled for
// AVX2. Integer steps only: doubled, the bits of a zero are 0 and those of
// an infinity or a NaN at least 0xFF000000; adding 2^31 - 1 wraps both
// above every finite non-zero one, so the signed maximum of the sums, once
// compared at the end, tells whether the row holds any. Four chains, so
// that the loads set the pace.
#include <cstring>
#include <immintrin.h>

#include "div/special_scan.h"

namespace qvx {
namespace {

constexpr int32_t kEdge = 0x7EFFFFFE;

inline __m256i key(const float* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_add_epi32(_mm256_add_epi32(v, v), _mm256_set1_epi32(0x7FFFFFFF));
}

}  // namespace

bool anySpecialAvx2(const float* q, int32_t len) {
    int32_t i = 0;
    __m256i m0 = _mm256_set1_epi32(INT32_MIN), m1 = m0, m2 = m0, m3 = m0;
    for (; i + 32 <= len; i += 32) {
        m0 = _mm256_max_epi32(m0, key(q + i));
        m1 = _mm256_max_epi32(m1, key(q + i + 8));
        m2 = _mm256_max_epi32(m2, key(q + i + 16));
        m3 = _mm256_max_epi32(m3, key(q + i + 24));
    }
    for (; i + 8 <= len; i += 8) m0 = _mm256_max_epi32(m0, key(q + i));
    const __m256i m = _mm256_max_epi32(_mm256_max_epi32(m0, m1), _mm256_max_epi32(m2, m3));
    bool found = _mm256_movemask_epi8(_mm256_cmpgt_epi32(m, _mm256_set1_epi32(kEdge))) != 0;
    for (; i < len; ++i) {
        uint32_t u;
        std::memcpy(&u, q + i, sizeof u);
        const int32_t k = int32_t(uint32_t(u * 2u + 0x7FFFFFFFu));
        found |= k > kEdge;
    }
    return found;
}

}  // namespace qvx
