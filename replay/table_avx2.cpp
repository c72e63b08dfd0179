// The table rule of replay/reciprocal.h on eight lanes, for the
// replay's reciprocal pass where the processor runs AVX2, and the bulk of
// the row rules on eight lanes with the table's reciprocals in registers.
// The rule itself is integer work, so MXCSR plays no part in it; the
// rules' arithmetic runs under the caller's MXCSR as replay_sse2.cpp's
// does, with the same operands in the same order (a lane's result does not
// depend on the width it is computed at). Compiled for AVX2; reached only
// through the check in replay_api.cpp.
#include <immintrin.h>

#include "div/vex_ops.h"
#include "replay/table_pass.h"

namespace qvx {
namespace replay {
namespace {

// Eight entries of the table. Loads one by one into the lanes: on this
// machine they beat a gather by about a sixth at rows of 4096.
inline __m256i lookup8(const uint32_t* table, __m256i idx) {
    alignas(32) uint32_t ix[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(ix), idx);
    const auto four = [&](const uint32_t* k) {
        __m128i v = _mm_cvtsi32_si128(int(table[k[0]]));
        v = _mm_insert_epi32(v, int(table[k[1]]), 1);
        v = _mm_insert_epi32(v, int(table[k[2]]), 2);
        return _mm_insert_epi32(v, int(table[k[3]]), 3);
    };
    return _mm256_inserti128_si256(_mm256_castsi128_si256(four(ix)), four(ix + 4), 1);
}

// The table rule on eight divisor patterns. The common case in few
// steps: where 1 <= e < min(zeroFrom, 255), the result is the entry plus
// (127 - e) << 23, exactly the rule's whenever its exponent lands in
// 1..255 (below, the sum falls under 2^23; above, it turns negative). Any
// lane outside that takes the rule step by step, as tableRulePassAvx2 does.
struct Table8 {
    const uint32_t* at;
    __m256i zeroFromLess1;  // zeroFrom - 1, for a greater-than test
    __m256i expLimit;       // (min(zeroFrom, 255) - 1) << 23, all lanes edges below 1
    Table8(const uint32_t* table, int32_t zeroFrom)
        : at(table),
          zeroFromLess1(_mm256_set1_epi32(zeroFrom - 1)),
          expLimit(_mm256_set1_epi32(int((uint32_t(zeroFrom < 0     ? 0
                                                   : zeroFrom > 255 ? 255
                                                                    : zeroFrom) -
                                          1)
                                         << 23))) {}
};
__attribute__((noinline)) __m256i tableEdges8(const Table8& t, __m256i x, __m256i o) {
    const __m256i expMask = _mm256_set1_epi32(0xFF);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i sign = _mm256_and_si256(x, _mm256_set1_epi32(int(0x80000000u)));
    const __m256i e = _mm256_and_si256(_mm256_srli_epi32(x, 23), expMask);
    const __m256i shift = _mm256_sub_epi32(_mm256_set1_epi32(127), e);
    const __m256i oe = _mm256_add_epi32(_mm256_srli_epi32(o, 23), shift);
    __m256i r = _mm256_or_si256(sign, _mm256_add_epi32(o, _mm256_slli_epi32(shift, 23)));
    const __m256i toZero = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(1), oe),
                                           _mm256_cmpgt_epi32(e, t.zeroFromLess1));
    const __m256i zeroE = _mm256_cmpeq_epi32(e, zero);
    const __m256i maxE = _mm256_cmpeq_epi32(e, expMask);
    r = _mm256_blendv_epi8(r, sign, toZero);
    r = _mm256_blendv_epi8(r, _mm256_or_si256(sign, _mm256_set1_epi32(0x7F800000)), zeroE);
    const __m256i mant = _mm256_and_si256(x, _mm256_set1_epi32(0x007FFFFF));
    const __m256i nan = _mm256_andnot_si256(_mm256_cmpeq_epi32(mant, zero), maxE);
    r = _mm256_blendv_epi8(r, sign, maxE);
    return _mm256_blendv_epi8(r, _mm256_or_si256(x, _mm256_set1_epi32(0x00400000)), nan);
}
inline __m256 tableRcp8(const Table8& t, __m256 d) {
    const __m256i x = _mm256_castps_si256(d);
    const __m256i idx = _mm256_and_si256(_mm256_srli_epi32(x, 23 - kTableIndexBits),
                                         _mm256_set1_epi32(int(kTableEntries - 1)));
    const __m256i o = lookup8(t.at, idx);
    const __m256i xe = _mm256_and_si256(x, _mm256_set1_epi32(0x7F800000));
    const __m256i sum = _mm256_sub_epi32(_mm256_add_epi32(o, _mm256_set1_epi32(127 << 23)), xe);
    const __m256i edges =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(0x00800000), sum),
                                        _mm256_cmpgt_epi32(xe, t.expLimit)),
                        _mm256_cmpeq_epi32(xe, _mm256_setzero_si256()));
    if (!_mm256_testz_si256(edges, edges)) return _mm256_castsi256_ps(tableEdges8(t, x, o));
    return _mm256_castsi256_ps(
        _mm256_or_si256(_mm256_and_si256(x, _mm256_set1_epi32(int(0x80000000u))), sum));
}
// Equal to zero as CMPEQPS tests it (ordered, DAZ applied).
inline __m256 zeros8(__m256 d) { return _mm256_cmp_ps(d, _mm256_setzero_ps(), _CMP_EQ_OQ); }
inline __m256 select8(__m256 mask, __m256 ifSet, __m256 ifClear) {
    return _mm256_or_ps(_mm256_and_ps(mask, ifSet), _mm256_andnot_ps(mask, ifClear));
}

}  // namespace

int32_t rcpBlocksAvx2(const uint32_t* table, int32_t zeroFrom, const float* d, const float* n,
                      float* q, int32_t len) {
    const Table8 t(table, zeroFrom);
    const __m256 one = _mm256_set1_ps(1.0f);
    int32_t i = 0;
    for (; len - i >= 8; i += 8) {
        const __m256 dv = _mm256_loadu_ps(d + i);
        if (_mm256_movemask_ps(zeros8(dv)) != 0) break;
        const __m256 nv = _mm256_loadu_ps(n + i);
        const __m256 r = tableRcp8(t, dv);
        const __m256 t = mulPs(dv, r);
        const __m256 e = subPs(one, t);
        const __m256 q0 = mulPs(nv, r);
        const __m256 a = mulPs(e, q0);
        const __m256 b = addPs(a, q0);
        const __m256 c = mulPs(b, e);
        _mm256_storeu_ps(q + i, addPs(q0, c));
    }
    _mm256_zeroupper();
    return i;
}

int32_t wideBlocksAvx2(const uint32_t* table, int32_t zeroFrom, const float* d, const float* n,
                       float* q, int32_t len, int32_t* flag) {
    const Table8 t(table, zeroFrom);
    const __m256 one = _mm256_set1_ps(1.0f);
    int32_t i = 0;
    for (; len - i >= 8; i += 8) {
        const __m256 dv = _mm256_loadu_ps(d + i);
        const __m256 nv = _mm256_loadu_ps(n + i);
        const __m256 zeros = zeros8(dv);
        const __m256 dd = _mm256_blendv_ps(dv, one, zeros);
        const __m256 r = tableRcp8(t, dd);
        const __m256 t = mulPs(dd, r);
        const __m256 q0 = mulPs(r, nv);
        const __m256 e = subPs(one, t);
        const __m256 a = mulPs(q0, e);
        const __m256 b = addPs(a, q0);
        const __m256 c = mulPs(b, e);
        __m256 quotient = addPs(q0, c);
        if (_mm256_movemask_ps(zeros) != 0) {
            *flag = 1;
            // From the dividend's pattern: a zero or NaN gives 0x7FBFFFFF,
            // anything else the infinity of its sign.
            const __m256i x = _mm256_castps_si256(nv);
            const __m256i mag = _mm256_and_si256(x, _mm256_set1_epi32(0x7FFFFFFF));
            const __m256i zeroOrNan =
                _mm256_or_si256(_mm256_cmpeq_epi32(mag, _mm256_setzero_si256()),
                                _mm256_cmpgt_epi32(mag, _mm256_set1_epi32(0x7F800000)));
            const __m256i inf =
                _mm256_or_si256(_mm256_set1_epi32(0x7F800000),
                                _mm256_and_si256(x, _mm256_set1_epi32(int(0x80000000u))));
            const __m256 special = _mm256_castsi256_ps(
                _mm256_blendv_epi8(inf, _mm256_set1_epi32(0x7FBFFFFF), zeroOrNan));
            quotient = select8(zeros, special, quotient);
        }
        _mm256_storeu_ps(q + i, quotient);
    }
    _mm256_zeroupper();
    return i;
}

int32_t guardedBlocksAvx2(const uint32_t* table, int32_t zeroFrom, const float* d, const float* n,
                          float* q, int32_t len) {
    const Table8 t(table, zeroFrom);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256i mag = _mm256_set1_epi32(0x7FFFFFFF), small = _mm256_set1_epi32(0x00800000);
    int32_t i = 0;
    for (; len - i >= 16; i += 16) {
        const __m256 d0 = _mm256_loadu_ps(d + i), d1 = _mm256_loadu_ps(d + i + 8);
        const __m256i fast = _mm256_and_si256(
            _mm256_cmpgt_epi32(_mm256_and_si256(_mm256_castps_si256(d0), mag), small),
            _mm256_cmpgt_epi32(_mm256_and_si256(_mm256_castps_si256(d1), mag), small));
        if (_mm256_movemask_ps(_mm256_castsi256_ps(fast)) != 0xFF) break;
        const __m256 n0 = _mm256_loadu_ps(n + i), n1 = _mm256_loadu_ps(n + i + 8);
        const auto refined = [&](__m256 dv, __m256 nv) {
            const __m256 r = tableRcp8(t, dv);
            const __m256 p = mulPs(dv, r);
            const __m256 qq = mulPs(r, nv);
            const __m256 e = subPs(p, one);
            __m256 t = mulPs(e, qq);
            t = subPs(t, qq);
            t = mulPs(t, e);
            return addPs(t, qq);
        };
        const __m256 q0 = refined(d0, n0), q1 = refined(d1, n1);
        _mm256_storeu_ps(q + i, q0);
        _mm256_storeu_ps(q + i + 8, q1);
    }
    _mm256_zeroupper();
    return i;
}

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
