// The bulk of the row rules on sixteen lanes, and the replay's reciprocal
// pass, where the processor runs AVX512F, BW and VL and the operating
// system saves their state. The rules' arithmetic has the operands and
// order of replay_sse2.cpp and table_avx2.cpp (a lane's result does not
// depend on the width it is computed at); the table's entries come from
// one of two sources:
//   - split: tables whose entries have the two-part form of SplitTable,
//     proved on every entry when the reciprocal was made; 32 entries by
//     sixteen-bit permutes over the parts held in registers;
//   - gather: any other table, sixteen entries by one gather.
// Compiled for those three sets; reached only through the check in
// replay_api.cpp.
// GCC 12's unmasked AVX-512 intrinsics pass an undefined vector as the
// merge source, which -Wmaybe-uninitialized reports once inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "replay/split_table.h"
#include "replay/table_pass.h"

namespace qvx {
namespace replay {
namespace {

// The arithmetic, with a pinned as the first source operand: where both
// are NaNs, a's NaN is the result.
inline __m512 mulPs(__m512 a, __m512 b) {
    __m512 r;
    __asm__("vmulps %[b], %[a], %[r]" : [r] "=v"(r) : [a] "v"(a), [b] "vm"(b));
    return r;
}
inline __m512 addPs(__m512 a, __m512 b) {
    __m512 r;
    __asm__("vaddps %[b], %[a], %[r]" : [r] "=v"(r) : [a] "v"(a), [b] "vm"(b));
    return r;
}
inline __m512 subPs(__m512 a, __m512 b) {
    __m512 r;
    __asm__("vsubps %[b], %[a], %[r]" : [r] "=v"(r) : [a] "v"(a), [b] "vm"(b));
    return r;
}

inline __m512i splat(uint32_t v) { return _mm512_set1_epi32(int(v)); }
inline __m512i indexOf(__m512i x) {
    return _mm512_and_si512(_mm512_srli_epi32(x, 23 - kTableIndexBits), splat(kTableEntries - 1));
}

// Entries of 32 lanes, the first sixteen's in o0 and the others' in o1.
struct GatherSource {
    const uint32_t* at;
    void operator()(__m512i x0, __m512i x1, __m512i& o0, __m512i& o1) const {
        o0 = _mm512_i32gather_epi32(indexOf(x0), at, 4);
        o1 = _mm512_i32gather_epi32(indexOf(x1), at, 4);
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
    __m512i operator()(__m512i idx) const {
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
struct SplitSource {
    Part a, c;
    explicit SplitSource(const SplitTable& t) : a(t.a), c(t.c) {}
    void operator()(__m512i x0, __m512i x1, __m512i& o0, __m512i& o1) const {
        // The 32 indices as sixteen-bit lanes: bits 11 to 26 of each
        // pattern, of which the low twelve index the table.
        const __m512i w = _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm512_cvtepi32_epi16(_mm512_srli_epi32(x0, 11))),
            _mm512_cvtepi32_epi16(_mm512_srli_epi32(x1, 11)), 1);
        const __m512i hi = _mm512_srli_epi16(w, 4);  // i >> 4
        // (i >> 8) << 4 | (i & 15): bits 4 to 7 from hi, the others from w.
        const __m512i mixed = _mm512_ternarylogic_epi32(hi, _mm512_set1_epi16(0xF0), w, 0xE2);
        const __m512i v = _mm512_add_epi16(a(hi), c(mixed));
        const __m512i base = splat(kSplitBase);
        o0 = _mm512_add_epi32(
            _mm512_slli_epi32(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(v)), kSplitShift), base);
        o1 = _mm512_add_epi32(
            _mm512_slli_epi32(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(v, 1)), kSplitShift),
            base);
    }
};

// The table rule on sixteen patterns x with their entries o. Where
// 1 <= e < min(zeroFrom, 255) the result is the entry plus (127 - e) << 23,
// the rule's whenever the exponent lands in 1..255; other lanes take the
// rule step by step.
struct Edges {
    __m512i zeroFromLess1;  // zeroFrom - 1, for a greater-than test
    __m512i expLimit;       // (min(zeroFrom, 255) - 1) << 23
    explicit Edges(int32_t zeroFrom)
        : zeroFromLess1(_mm512_set1_epi32(zeroFrom - 1)),
          expLimit(splat(uint32_t((zeroFrom < 1     ? 1
                                   : zeroFrom > 255 ? 255
                                                    : zeroFrom) -
                                  1)
                         << 23)) {}
};
inline __m512i ruleSteps(const Edges& t, __m512i x, __m512i o) {
    const __m512i sign = _mm512_and_si512(x, splat(0x80000000u));
    const __m512i e = _mm512_and_si512(_mm512_srli_epi32(x, 23), splat(0xFF));
    const __m512i shift = _mm512_sub_epi32(splat(127), e);
    const __m512i oe = _mm512_add_epi32(_mm512_srli_epi32(o, 23), shift);
    __m512i r = _mm512_or_si512(sign, _mm512_add_epi32(o, _mm512_slli_epi32(shift, 23)));
    const __mmask16 toZero =
        _mm512_cmpgt_epi32_mask(splat(1), oe) | _mm512_cmpgt_epi32_mask(e, t.zeroFromLess1);
    const __mmask16 zeroE = _mm512_cmpeq_epi32_mask(e, _mm512_setzero_si512());
    const __mmask16 maxE = _mm512_cmpeq_epi32_mask(e, splat(0xFF));
    const __mmask16 nan =
        maxE & _mm512_test_epi32_mask(x, splat(0x007FFFFF));  // a NaN: exponent 255, mantissa set
    r = _mm512_mask_mov_epi32(r, toZero, sign);
    r = _mm512_mask_mov_epi32(r, zeroE, _mm512_or_si512(sign, splat(0x7F800000)));
    r = _mm512_mask_mov_epi32(r, maxE, sign);
    return _mm512_mask_mov_epi32(r, nan, _mm512_or_si512(x, splat(0x00400000)));
}
inline __m512 ruleOf(const Edges& t, __m512 d, __m512i o) {
    const __m512i x = _mm512_castps_si512(d);
    const __m512i xe = _mm512_and_si512(x, splat(0x7F800000));
    const __m512i sum = _mm512_sub_epi32(_mm512_add_epi32(o, splat(127u << 23)), xe);
    const __mmask16 edges = _mm512_cmpgt_epi32_mask(splat(0x00800000), sum) |
                            _mm512_cmpgt_epi32_mask(xe, t.expLimit) |
                            _mm512_cmpeq_epi32_mask(xe, _mm512_setzero_si512());
    if (edges != 0) return _mm512_castsi512_ps(ruleSteps(t, x, o));
    return _mm512_castsi512_ps(_mm512_or_si512(_mm512_and_si512(x, splat(0x80000000u)), sum));
}
// The reciprocals of 32 divisors.
template <class S>
inline void rcp32(const S& source, const Edges& t, __m512 d0, __m512 d1, __m512& r0, __m512& r1) {
    __m512i o0, o1;
    source(_mm512_castps_si512(d0), _mm512_castps_si512(d1), o0, o1);
    r0 = ruleOf(t, d0, o0);
    r1 = ruleOf(t, d1, o1);
}

// Equal to zero as CMPEQPS tests it (ordered, DAZ applied).
inline __mmask16 zeros16(__m512 d) {
    return _mm512_cmp_ps_mask(d, _mm512_setzero_ps(), _CMP_EQ_OQ);
}

inline __m512 rcpFormula(__m512 d, __m512 n, __m512 r) {
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 t = mulPs(d, r);
    const __m512 e = subPs(one, t);
    const __m512 q0 = mulPs(n, r);
    const __m512 a = mulPs(e, q0);
    const __m512 b = addPs(a, q0);
    const __m512 c = mulPs(b, e);
    return addPs(q0, c);
}

// divRowRcp's blocks of 8 up to the first with a divisor equal to zero,
// 32 elements a step, then 16; a step holding a zero stops at the half
// before it.
template <class S>
int32_t rcpBlocks(const S& source, const Edges& t, const float* d, const float* n, float* q,
                  int32_t len) {
    int32_t i = 0;
    for (; len - i >= 16; i += 32) {
        const bool both = len - i >= 32;
        const __m512 d0 = _mm512_loadu_ps(d + i);
        const __m512 d1 = both ? _mm512_loadu_ps(d + i + 16) : d0;
        const __mmask16 z0 = zeros16(d0), z1 = both ? zeros16(d1) : __mmask16(0xFFFF);
        if (z0 != 0) break;
        __m512 r0, r1;
        rcp32(source, t, d0, d1, r0, r1);
        _mm512_storeu_ps(q + i, rcpFormula(d0, _mm512_loadu_ps(n + i), r0));
        if (z1 != 0) return i + 16;
        _mm512_storeu_ps(q + i + 16, rcpFormula(d1, _mm512_loadu_ps(n + i + 16), r1));
    }
    return i;
}

// divRowRcpWide's blocks of 8, every lane by itself; flag set where a
// divisor equals zero.
inline __m512 wideLanes(__m512 dv, __m512 nv, __m512 r, __mmask16 zeros, int32_t* flag) {
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 dd = _mm512_mask_mov_ps(dv, zeros, one);
    const __m512 t = mulPs(dd, r);
    const __m512 q0 = mulPs(r, nv);
    const __m512 e = subPs(one, t);
    const __m512 a = mulPs(q0, e);
    const __m512 b = addPs(a, q0);
    const __m512 c = mulPs(b, e);
    const __m512 quotient = addPs(q0, c);
    if (zeros == 0) return quotient;
    *flag = 1;
    // From the dividend's pattern: a zero or NaN gives 0x7FBFFFFF, anything
    // else the infinity of its sign.
    const __m512i x = _mm512_castps_si512(nv);
    const __m512i mag = _mm512_and_si512(x, splat(0x7FFFFFFF));
    const __mmask16 zeroOrNan = _mm512_cmpeq_epi32_mask(mag, _mm512_setzero_si512()) |
                                _mm512_cmpgt_epi32_mask(mag, splat(0x7F800000));
    const __m512i inf = _mm512_or_si512(splat(0x7F800000), _mm512_and_si512(x, splat(0x80000000u)));
    const __m512i special = _mm512_mask_mov_epi32(inf, zeroOrNan, splat(0x7FBFFFFF));
    return _mm512_mask_mov_ps(quotient, zeros, _mm512_castsi512_ps(special));
}
template <class S>
int32_t wideBlocks(const S& source, const Edges& t, const float* d, const float* n, float* q,
                   int32_t len, int32_t* flag) {
    const __m512 one = _mm512_set1_ps(1.0f);
    int32_t i = 0;
    for (; len - i >= 16; i += 32) {
        const bool both = len - i >= 32;
        const __m512 d0 = _mm512_loadu_ps(d + i);
        const __m512 d1 = both ? _mm512_loadu_ps(d + i + 16) : d0;
        const __mmask16 z0 = zeros16(d0), z1 = zeros16(d1);
        __m512 r0, r1;
        // The reciprocal of 1 where the divisor is zero, as the kernel's.
        rcp32(source, t, _mm512_mask_mov_ps(d0, z0, one), _mm512_mask_mov_ps(d1, z1, one), r0, r1);
        _mm512_storeu_ps(q + i, wideLanes(d0, _mm512_loadu_ps(n + i), r0, z0, flag));
        if (!both) return i + 16;
        _mm512_storeu_ps(q + i + 16, wideLanes(d1, _mm512_loadu_ps(n + i + 16), r1, z1, flag));
    }
    return i;
}

// divRowGuarded's blocks of 16 up to the first that fails the kernel's
// block test (every pattern, sign cleared, above 2^-126's).
inline __m512 guardedRefined(__m512 dv, __m512 nv, __m512 r) {
    const __m512 p = mulPs(dv, r);
    const __m512 qq = mulPs(r, nv);
    const __m512 e = subPs(p, _mm512_set1_ps(1.0f));
    __m512 t = mulPs(e, qq);
    t = subPs(t, qq);
    t = mulPs(t, e);
    return addPs(t, qq);
}
inline bool guardedFast(__m512 d) {
    const __m512i mag = _mm512_and_si512(_mm512_castps_si512(d), splat(0x7FFFFFFF));
    return _mm512_cmpgt_epi32_mask(mag, splat(0x00800000)) == 0xFFFF;
}
template <class S>
int32_t guardedBlocks(const S& source, const Edges& t, const float* d, const float* n, float* q,
                      int32_t len) {
    int32_t i = 0;
    for (; len - i >= 16; i += 32) {
        const bool both = len - i >= 32;
        const __m512 d0 = _mm512_loadu_ps(d + i);
        const __m512 d1 = both ? _mm512_loadu_ps(d + i + 16) : d0;
        if (!guardedFast(d0)) break;
        __m512 r0, r1;
        rcp32(source, t, d0, d1, r0, r1);
        _mm512_storeu_ps(q + i, guardedRefined(d0, _mm512_loadu_ps(n + i), r0));
        if (!both || !guardedFast(d1)) return i + 16;
        _mm512_storeu_ps(q + i + 16, guardedRefined(d1, _mm512_loadu_ps(n + i + 16), r1));
    }
    return i;
}

}  // namespace

int32_t rcpBlocksAvx512(const uint32_t* table, const SplitTable* split, int32_t zeroFrom,
                        const float* d, const float* n, float* q, int32_t len) {
    const Edges t(zeroFrom);
    const int32_t i = split != nullptr ? rcpBlocks(SplitSource(*split), t, d, n, q, len)
                                       : rcpBlocks(GatherSource{table}, t, d, n, q, len);
    _mm256_zeroupper();
    return i;
}

int32_t wideBlocksAvx512(const uint32_t* table, const SplitTable* split, int32_t zeroFrom,
                         const float* d, const float* n, float* q, int32_t len, int32_t* flag) {
    const Edges t(zeroFrom);
    const int32_t i = split != nullptr ? wideBlocks(SplitSource(*split), t, d, n, q, len, flag)
                                       : wideBlocks(GatherSource{table}, t, d, n, q, len, flag);
    _mm256_zeroupper();
    return i;
}

int32_t guardedBlocksAvx512(const uint32_t* table, const SplitTable* split, int32_t zeroFrom,
                            const float* d, const float* n, float* q, int32_t len) {
    const Edges t(zeroFrom);
    const int32_t i = split != nullptr ? guardedBlocks(SplitSource(*split), t, d, n, q, len)
                                       : guardedBlocks(GatherSource{table}, t, d, n, q, len);
    _mm256_zeroupper();
    return i;
}

// The pass: 32 entries by gathers and the rule a step, the rest scalar.
void tableRulePassAvx512(const uint32_t* table, int32_t zeroFrom, const float* in, float* out,
                         int32_t n) {
    const Edges t(zeroFrom);
    const GatherSource source{table};
    int32_t i = 0;
    for (; n - i >= 32; i += 32) {
        __m512 r0, r1;
        rcp32(source, t, _mm512_loadu_ps(in + i), _mm512_loadu_ps(in + i + 16), r0, r1);
        _mm512_storeu_ps(out + i, r0);
        _mm512_storeu_ps(out + i + 16, r1);
    }
    _mm256_zeroupper();
    if (i < n) tableRulePassScalar(table, zeroFrom, in + i, out + i, n - i);
}

}  // namespace replay
}  // namespace qvx
