// The table rule of replay/reciprocal.h on eight lanes, for the
// replay's reciprocal pass where the processor runs AVX2. Integer work
// only, so MXCSR plays no part. Compiled for AVX2; reached only through
// the check in replay_api.cpp.
#include <immintrin.h>

#include "replay/table_pass.h"

namespace qvx {
namespace replay {

// In two steps over the run: the entries by gathers, then the exponent
// arithmetic and the edges on eight lanes (a test for the rare edges).
void tableRulePassAvx2(const uint32_t* table, int32_t zeroFrom, const float* in, float* out,
                       int32_t n) {
    const __m256i signMask = _mm256_set1_epi32(int(0x80000000u));
    const __m256i expMask = _mm256_set1_epi32(0xFF);
    const __m256i zeroFromLess1 = _mm256_set1_epi32(zeroFrom - 1);
    const __m256i zero = _mm256_setzero_si256();
    const int32_t whole = n / 8 * 8;
    // The entries go where the results will: out is the run's buffer.
    uint32_t* entries = reinterpret_cast<uint32_t*>(out);
    for (int32_t i = 0; i < whole; i += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i idx = _mm256_and_si256(_mm256_srli_epi32(x, 23 - kTableIndexBits),
                                             _mm256_set1_epi32(int(kTableEntries - 1)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(entries + i),
                            _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), idx, 4));
    }
    for (int32_t i = 0; i < whole; i += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries + i));
        const __m256i sign = _mm256_and_si256(x, signMask);
        const __m256i e = _mm256_and_si256(_mm256_srli_epi32(x, 23), expMask);
        const __m256i shift = _mm256_sub_epi32(_mm256_set1_epi32(127), e);
        const __m256i oe = _mm256_add_epi32(_mm256_srli_epi32(o, 23), shift);
        __m256i r = _mm256_or_si256(sign, _mm256_add_epi32(o, _mm256_slli_epi32(shift, 23)));
        const __m256i toZero = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(1), oe),
                                               _mm256_cmpgt_epi32(e, zeroFromLess1));
        const __m256i zeroE = _mm256_cmpeq_epi32(e, zero);
        const __m256i maxE = _mm256_cmpeq_epi32(e, expMask);
        // The edges are rare: one test for the eight lanes.
        if (!_mm256_testz_si256(_mm256_or_si256(_mm256_or_si256(toZero, zeroE), maxE),
                                _mm256_set1_epi32(-1))) {
            r = _mm256_blendv_epi8(r, sign, toZero);
            r = _mm256_blendv_epi8(r, _mm256_or_si256(sign, _mm256_set1_epi32(0x7F800000)), zeroE);
            const __m256i mant = _mm256_and_si256(x, _mm256_set1_epi32(0x007FFFFF));
            const __m256i nan = _mm256_andnot_si256(_mm256_cmpeq_epi32(mant, zero), maxE);
            r = _mm256_blendv_epi8(r, sign, maxE);
            r = _mm256_blendv_epi8(r, _mm256_or_si256(x, _mm256_set1_epi32(0x00400000)), nan);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), r);
    }
    _mm256_zeroupper();
    if (whole < n) tableRulePassScalar(table, zeroFrom, in + whole, out + whole, n - whole);
}

}  // namespace replay
}  // namespace qvx
