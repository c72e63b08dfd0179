// The quotient scan of div/special_scan.h on sixteen lanes, the row's end
// by a masked load. Compiled for AVX512F, BW and VL (the set the check in
// dispatch/div_domain.cpp requires; the scan itself needs AVX512F alone).
// The integer steps of special_scan_avx2.cpp: doubled bits plus 2^31 - 1,
// their signed maximum compared once at the end; four chains.
// GCC 12's unmasked AVX-512 intrinsics pass an undefined vector as the
// merge source, which -Wuninitialized and -Wmaybe-uninitialized report
// once inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "div/special_scan.h"

namespace qvx {
namespace {

inline __m512i keyOf(__m512i v) {
    return _mm512_add_epi32(_mm512_add_epi32(v, v), _mm512_set1_epi32(0x7FFFFFFF));
}
inline __m512i key(const float* p) { return keyOf(_mm512_loadu_si512(p)); }

}  // namespace

bool anySpecialAvx512(const float* q, int32_t len) {
    int32_t i = 0;
    __m512i m0 = _mm512_set1_epi32(INT32_MIN), m1 = m0, m2 = m0, m3 = m0;
    for (; i + 64 <= len; i += 64) {
        m0 = _mm512_max_epi32(m0, key(q + i));
        m1 = _mm512_max_epi32(m1, key(q + i + 16));
        m2 = _mm512_max_epi32(m2, key(q + i + 32));
        m3 = _mm512_max_epi32(m3, key(q + i + 48));
    }
    for (; i + 16 <= len; i += 16) m0 = _mm512_max_epi32(m0, key(q + i));
    if (i < len) {
        // Lanes past the end read as 1.0f, which is no special value; the
        // masked load does not touch their bytes.
        const __mmask16 rest = __mmask16((1u << (len - i)) - 1u);
        m1 = _mm512_max_epi32(
            m1, keyOf(_mm512_mask_loadu_epi32(_mm512_set1_epi32(0x3F800000), rest, q + i)));
    }
    const __m512i m = _mm512_max_epi32(_mm512_max_epi32(m0, m1), _mm512_max_epi32(m2, m3));
    return _mm512_cmpgt_epi32_mask(m, _mm512_set1_epi32(0x7EFFFFFE)) != 0;
}

}  // namespace qvx
