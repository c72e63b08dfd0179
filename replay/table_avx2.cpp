// The table rule of replay/reciprocal.h on eight lanes, for the
// replay's reciprocal pass where the processor runs AVX2, and the bulk of
// the row rules on eight lanes with the table's reciprocals in registers.
// The rule itself is integer work, so MXCSR plays no part in it; the
// rules' arithmetic runs under the caller's MXCSR as replay_sse2.cpp's
// does, with the same operands in the same order (a lane's result does not
// depend on the width it is computed at). Compiled for AVX2; reached only
// through the check in replay_api.cpp.
#include <immintrin.h>

#include "div/lane_formulas.h"
#include "div/vex_ops.h"
#include "replay/table_pass.h"

namespace qvx {
namespace replay {
namespace {

using A = Avx2Lanes;
static_assert(kRuleIndexBits == kTableIndexBits, "one table layout");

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

// The table on eight lanes as a reciprocal source: the rule's common case
// (lane_formulas.h), and the whole rule where any lane is outside it.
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
    __m256i rule(__m256i x, __m256i o) const;
    __m256i operator()(__m256i x, __m256i o) const {
        __m256 edges;
        const __m256i r = rcpTableRuleCommon<A>(x, o, expLimit, edges);
        return A::any(edges) ? rule(x, o) : r;
    }
    __m256 operator()(__m256 d, ptrdiff_t) const {
        const __m256i x = _mm256_castps_si256(d);
        return _mm256_castsi256_ps((*this)(x, lookup8(at, rcpTableIndex<A>(x))));
    }
};
__attribute__((noinline)) __m256i Table8::rule(__m256i x, __m256i o) const {
    return rcpTableRule<A>(x, o, zeroFromLess1);
}

}  // namespace

ptrdiff_t rcpBlocksAvx2(const uint32_t* table, int32_t zeroFrom, const float* d, const float* n,
                        float* q, ptrdiff_t len) {
    const Table8 t(table, zeroFrom);
    ptrdiff_t i = 0;
    for (; len - i >= 8; i += 8) {
        const __m256 dv = _mm256_loadu_ps(d + i);
        if (!A::none(A::eqZero(dv))) break;
        _mm256_storeu_ps(q + i, rcpFormula<A>(dv, _mm256_loadu_ps(n + i), t, i));
    }
    _mm256_zeroupper();
    return i;
}

ptrdiff_t wideBlocksAvx2(const uint32_t* table, int32_t zeroFrom, const float* d, const float* n,
                         float* q, ptrdiff_t len, int32_t* flag) {
    const Table8 t(table, zeroFrom);
    ptrdiff_t i = 0;
    for (; len - i >= 8; i += 8) {
        const __m256 dv = _mm256_loadu_ps(d + i);
        const __m256 nv = _mm256_loadu_ps(n + i);
        _mm256_storeu_ps(q + i, wideLanes<A>(dv, nv, t, i, *flag));
    }
    _mm256_zeroupper();
    return i;
}

ptrdiff_t guardedBlocksAvx2(const uint32_t* table, int32_t zeroFrom, const float* d, const float* n,
                            float* q, ptrdiff_t len) {
    const Table8 t(table, zeroFrom);
    const __m256i mag = _mm256_set1_epi32(0x7FFFFFFF), small = _mm256_set1_epi32(0x00800000);
    ptrdiff_t i = 0;
    for (; len - i >= 16; i += 16) {
        __m256 v[2] = {_mm256_loadu_ps(d + i), _mm256_loadu_ps(d + i + 8)};
        const __m256i fast = _mm256_and_si256(
            _mm256_cmpgt_epi32(_mm256_and_si256(_mm256_castps_si256(v[0]), mag), small),
            _mm256_cmpgt_epi32(_mm256_and_si256(_mm256_castps_si256(v[1]), mag), small));
        if (_mm256_movemask_ps(_mm256_castsi256_ps(fast)) != 0xFF) break;
        guardedRefined<A>(
            v, t, i, [&](int k, __m256 r) { return A::mul(r, _mm256_loadu_ps(n + i + 8 * k)); });
        _mm256_storeu_ps(q + i, v[0]);
        _mm256_storeu_ps(q + i + 8, v[1]);
    }
    _mm256_zeroupper();
    return i;
}

// In two steps over the run: the entries by gathers, then the rule on
// eight lanes.
void tableRulePassAvx2(const uint32_t* table, int32_t zeroFrom, const float* in, float* out,
                       ptrdiff_t n) {
    const Table8 t(table, zeroFrom);
    const ptrdiff_t whole = n / 8 * 8;
    // The entries go where the results will: out is the run's buffer.
    uint32_t* entries = reinterpret_cast<uint32_t*>(out);
    for (ptrdiff_t i = 0; i < whole; i += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(entries + i),
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), rcpTableIndex<A>(x), 4));
    }
    for (ptrdiff_t i = 0; i < whole; i += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), t(x, o));
    }
    _mm256_zeroupper();
    if (whole < n) tableRulePassScalar(table, zeroFrom, in + whole, out + whole, n - whole);
}

}  // namespace replay
}  // namespace qvx
