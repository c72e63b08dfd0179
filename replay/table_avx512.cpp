// The bulk of the row rules on sixteen lanes, and the replay's reciprocal
// pass, where the processor runs AVX512F, BW and VL and the operating
// system saves their state: the formulas of div/lane_formulas.h on
// Avx512Lanes (a lane's result does not depend on the width it is
// computed at), with the table's reciprocals made 32 at a time ahead of
// the formulas that read them. The entries come from one of two lookups:
//   - split: tables of the two-part form of split_table.h, proved on every
//     entry when the reciprocal was made; sixteen-bit permutes over the
//     parts held in registers;
//   - gather: any other table, sixteen entries by one gather.
// Compiled for those three sets; reached only through the check in
// replay_api.cpp.
// GCC 12's unmasked AVX-512 intrinsics pass an undefined vector as the
// merge source, which -Wuninitialized and -Wmaybe-uninitialized report
// once inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "div/evex_ops.h"
#include "div/lane_formulas.h"
#include "replay/split_table.h"
#include "replay/table_pass.h"

namespace qvx {
namespace replay {
namespace {

using A = Avx512Lanes;
using V = A::V;
using U = A::U;
static_assert(kRuleIndexBits == kTableIndexBits, "one table layout");
// The lookups and the rule inlined into the loops, where the parts stay
// in registers and the constants are made once; a call would reload both.
#define QVX_INLINE __attribute__((always_inline)) inline

// Entries of 32 lanes, the first sixteen's in o0 and the others' in o1.
struct GatherLookup {
    const uint32_t* at;
    QVX_INLINE void operator()(U x0, U x1, U& o0, U& o1) const {
        o0 = _mm512_i32gather_epi32(rcpTableIndex<A>(x0), at, 4);
        o1 = _mm512_i32gather_epi32(rcpTableIndex<A>(x1), at, 4);
    }
};

// One part of a split table: 256 sixteen-bit values in eight registers.
// Permutes take 64 of them by an index's low six bits; bits 6 and 7 pick
// the quarter, higher bits play no part.
struct Part {
    __m512i q[8];
    explicit Part(const uint16_t* v) {
        for (int k = 0; k < 8; ++k) q[k] = _mm512_loadu_si512(v + 32 * k);
    }
    QVX_INLINE __m512i operator()(__m512i idx) const {
        const __m512i r0 = _mm512_permutex2var_epi16(q[0], idx, q[1]);
        const __m512i r1 = _mm512_permutex2var_epi16(q[2], idx, q[3]);
        const __m512i r2 = _mm512_permutex2var_epi16(q[4], idx, q[5]);
        const __m512i r3 = _mm512_permutex2var_epi16(q[6], idx, q[7]);
        const __mmask32 b6 = _mm512_test_epi16_mask(idx, _mm512_set1_epi16(64));
        const __mmask32 b7 = _mm512_test_epi16_mask(idx, _mm512_set1_epi16(128));
        return _mm512_mask_mov_epi16(_mm512_mask_mov_epi16(r0, b6, r1), b7,
                                     _mm512_mask_mov_epi16(r2, b6, r3));
    }
};
struct SplitLookup {
    Part a, c;
    explicit SplitLookup(const SplitTable& t) : a(t.a), c(t.c) {}
    QVX_INLINE void operator()(U x0, U x1, U& o0, U& o1) const {
        // The 32 indices as sixteen-bit lanes: bits 11 to 26 of each
        // pattern, of which the low twelve index the table.
        const __m512i w = _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm512_cvtepi32_epi16(A::shr(x0, 23 - kTableIndexBits))),
            _mm512_cvtepi32_epi16(A::shr(x1, 23 - kTableIndexBits)), 1);
        const __m512i hi = _mm512_srli_epi16(w, 4);  // i >> 4
        // (i >> 8) << 4 | (i & 15): bits 4 to 7 from hi, the others from w.
        const __m512i mixed = _mm512_ternarylogic_epi32(hi, _mm512_set1_epi16(0xF0), w, 0xE2);
        const __m512i v = _mm512_add_epi16(a(hi), c(mixed));
        const U base = A::splatU(kSplitBase);
        o0 = A::addU(A::shl(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(v)), kSplitShift), base);
        o1 = A::addU(A::shl(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(v, 1)), kSplitShift),
                     base);
    }
};

// The table as a reciprocal source: a row's 32 reciprocals from element
// at, made ahead (make) of the formulas that read them, the rule's common
// case and the whole rule where any lane is outside it.
template <class Lookup>
class Ahead {
public:
    Ahead(const Lookup& lookup, int32_t zeroFrom)
        : lookup_(lookup),
          zeroFromLess1_(A::splatU(uint32_t(zeroFrom - 1))),
          expLimit_(A::splatU(uint32_t((zeroFrom < 1     ? 1
                                        : zeroFrom > 255 ? 255
                                                         : zeroFrom) -
                                       1)
                              << 23)) {}
    QVX_INLINE void make(V d0, V d1, ptrdiff_t at) {
        U o0, o1;
        lookup_(A::asBits(d0), A::asBits(d1), o0, o1);
        r0_ = A::asFloats(rule(A::asBits(d0), o0));
        r1_ = A::asFloats(rule(A::asBits(d1), o1));
        at_ = at;
    }
    // Only the divisors make gave, lane for lane.
    QVX_INLINE V operator()(V, ptrdiff_t at) const { return at == at_ ? r0_ : r1_; }
    // The table rule on 16 patterns x with their entries o.
    QVX_INLINE U rule(U x, U o) const {
        A::M edges;
        const U r = rcpTableRuleCommon<A>(x, o, expLimit_, edges);
        return A::any(edges) ? rcpTableRule<A>(x, o, zeroFromLess1_) : r;
    }

private:
    const Lookup& lookup_;
    U zeroFromLess1_, expLimit_;
    V r0_, r1_;
    ptrdiff_t at_ = 0;
};

// The rules' steps of 32 elements, then one of 16: each takes the row
// from i and says how far it got, stopping where the kernel's blocks
// stop going its fast way.
template <class Lookup>
ptrdiff_t rcpBlocks(const Lookup& lookup, int32_t zeroFrom, const float* d, const float* n,
                    float* q, ptrdiff_t len) {
    Ahead<Lookup> t(lookup, zeroFrom);
    ptrdiff_t i = 0;
    for (; len - i >= 16; i += 32) {
        const bool both = len - i >= 32;
        const V d0 = A::load(d + i), d1 = both ? A::load(d + i + 16) : d0;
        // divRowRcp's blocks of 8 up to the first with a zero divisor:
        // this step stops at the half before it.
        if (!A::none(A::eqZero(d0))) break;
        t.make(d0, d1, i);
        A::store(q + i, rcpFormula<A>(d0, A::load(n + i), t, i));
        if (!both || !A::none(A::eqZero(d1))) return i + 16;
        A::store(q + i + 16, rcpFormula<A>(d1, A::load(n + i + 16), t, i + 16));
    }
    return i;
}

template <class Lookup>
ptrdiff_t wideBlocks(const Lookup& lookup, int32_t zeroFrom, const float* d, const float* n,
                     float* q, ptrdiff_t len, int32_t* flag) {
    Ahead<Lookup> t(lookup, zeroFrom);
    ptrdiff_t i = 0;
    for (; len - i >= 16; i += 32) {
        const bool both = len - i >= 32;
        const V d0 = A::load(d + i), d1 = both ? A::load(d + i + 16) : d0;
        // A zero divisor's lane reads a stand-in whose quotient is
        // replaced: its reciprocal plays no part.
        t.make(d0, d1, i);
        A::store(q + i, wideLanes<A>(d0, A::load(n + i), t, i, *flag));
        if (!both) return i + 16;
        A::store(q + i + 16, wideLanes<A>(d1, A::load(n + i + 16), t, i + 16, *flag));
    }
    return i;
}

// divRowGuarded's block test: every pattern, sign cleared, above 2^-126's.
inline bool guardedFast(V d) {
    const U mag = A::andU(A::asBits(d), A::splatU(0x7FFFFFFF));
    return _mm512_cmpgt_epi32_mask(mag, A::splatU(0x00800000)) == 0xFFFF;
}
template <class Lookup>
ptrdiff_t guardedBlocks(const Lookup& lookup, int32_t zeroFrom, const float* d, const float* n,
                        float* q, ptrdiff_t len) {
    Ahead<Lookup> t(lookup, zeroFrom);
    ptrdiff_t i = 0;
    for (; len - i >= 16; i += 32) {
        const bool both = len - i >= 32;
        V v[1] = {A::load(d + i)};
        const V d1 = both ? A::load(d + i + 16) : v[0];
        if (!guardedFast(v[0])) break;
        t.make(v[0], d1, i);
        const auto dividend = [&](ptrdiff_t at) {
            return [=](int, V r) { return A::mul(r, A::load(n + at)); };
        };
        guardedRefined<A>(v, t, i, dividend(i));
        A::store(q + i, v[0]);
        if (!both || !guardedFast(d1)) return i + 16;
        v[0] = d1;
        guardedRefined<A>(v, t, i + 16, dividend(i + 16));
        A::store(q + i + 16, v[0]);
    }
    return i;
}

#undef QVX_INLINE

}  // namespace

ptrdiff_t rcpBlocksAvx512(const uint32_t* table, const SplitTable* split, int32_t zeroFrom,
                          const float* d, const float* n, float* q, ptrdiff_t len) {
    const ptrdiff_t i = split != nullptr ? rcpBlocks(SplitLookup(*split), zeroFrom, d, n, q, len)
                                         : rcpBlocks(GatherLookup{table}, zeroFrom, d, n, q, len);
    _mm256_zeroupper();
    return i;
}

ptrdiff_t wideBlocksAvx512(const uint32_t* table, const SplitTable* split, int32_t zeroFrom,
                           const float* d, const float* n, float* q, ptrdiff_t len, int32_t* flag) {
    const ptrdiff_t i = split != nullptr
                            ? wideBlocks(SplitLookup(*split), zeroFrom, d, n, q, len, flag)
                            : wideBlocks(GatherLookup{table}, zeroFrom, d, n, q, len, flag);
    _mm256_zeroupper();
    return i;
}

ptrdiff_t guardedBlocksAvx512(const uint32_t* table, const SplitTable* split, int32_t zeroFrom,
                              const float* d, const float* n, float* q, ptrdiff_t len) {
    const ptrdiff_t i = split != nullptr
                            ? guardedBlocks(SplitLookup(*split), zeroFrom, d, n, q, len)
                            : guardedBlocks(GatherLookup{table}, zeroFrom, d, n, q, len);
    _mm256_zeroupper();
    return i;
}

// The pass: 32 entries by gathers and the rule a step, the rest scalar.
void tableRulePassAvx512(const uint32_t* table, int32_t zeroFrom, const float* in, float* out,
                         ptrdiff_t n) {
    const GatherLookup lookup{table};
    Ahead<GatherLookup> t(lookup, zeroFrom);
    ptrdiff_t i = 0;
    for (; n - i >= 32; i += 32) {
        t.make(A::load(in + i), A::load(in + i + 16), i);
        A::store(out + i, t(V{}, i));
        A::store(out + i + 16, t(V{}, i + 16));
    }
    _mm256_zeroupper();
    if (i < n) tableRulePassScalar(table, zeroFrom, in + i, out + i, n - i);
}

}  // namespace replay
}  // namespace qvx
