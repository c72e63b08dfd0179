// The kernels' lane formulas, each stated once: templates over a set of
// lane operations L and a reciprocal source R. The kernels instantiate
// them with their instruction set's operations and the hardware
// reciprocal, the replay with its own operations and a table's or the exact
// reciprocal. No formula names an instruction set, and none depends on the
// number of lanes: each lane's result depends on that lane's operands only,
// so a formula gives the same bits at every width.
//
// Everything here has internal linkage, so each file that includes it
// compiles its own copy for its own set, and nothing is shared between
// sets.
//
// A lane-operations set L is a type with these static members (define one
// per encoding, in that encoding's header, in an unnamed namespace):
//
//   V, M, kLanes   the vector of kLanes single-precision lanes, and a mask
//                  of kLanes lanes (a vector of all-ones or all-zeros lanes,
//                  or a bit mask: the formulas only pass masks to the
//                  members below).
//   splat(bits)    V with every lane the pattern bits (uint32_t).
//   load(p), store(p, v)   kLanes floats at p, any address (no alignment,
//                  nothing outside them touched), lane k at p[k].
//   mul(a, b), add(a, b), sub(a, b), div(a, b)
//                  the IEEE operations of each lane, each rounded on its own
//                  under MXCSR's rounding, flush-to-zero and
//                  denormals-are-zero, raising MXCSR's flags. a is the
//                  first source operand: where a lane of both is a NaN, a's
//                  NaN (quieted) is the result; where one is, that one
//                  (quieted). A set must keep the compiler from swapping
//                  the operands of mul and add, and from fusing or
//                  reassociating anything.
//   sq(x)          x * x, as mul(x, x); no operand order to keep, so a set
//                  may leave the instruction to the compiler.
//   eqZero(x)      M: the lanes that compare ordered-equal to +0.0 (-0.0
//                  does, no NaN does, a denormal only under
//                  denormals-are-zero; a quiet NaN raises no flag).
//   bits(m)        int: bit k set where lane k of m is.
//   none(m)        bool: no lane of m set.
//   select(m, ifSet, ifClear)
//                  V: ifSet's lane where m's is set, else ifClear's; by the
//                  mask alone, no arithmetic, no flag.
//   orMasked(x, m, y)
//                  V: x's bits OR y's where m's lane is set, x elsewhere.
//   flipSign(x)    V: x with every lane's sign bit flipped (no flag).
//
// No formula uses min or max. A set that offers them gives MINPS's and
// MAXPS's rule: the second operand where either is a NaN or both are
// zeros.
//
// Formulas on bit patterns (the table rule) take a set with 32-bit integer
// lanes besides:
//
//   U              the vector of kLanes 32-bit integer lanes.
//   asBits(V), asFloats(U)   the same bits as the other type.
//   splatU(bits)   U with every lane bits.
//   andU(a, b), orU(a, b), addU(a, b), subU(a, b)   per lane, modulo 2^32.
//   shr(a, k), shl(a, k)     logical shifts by a constant 0 <= k < 32.
//   gtU(a, b), eqU(a, b)     M: signed a > b; a == b.
//   orM(m, k), andNotM(m, k) M: m | k; ~m & k.
//   any(m)         bool: some lane of m set.
//   blendU(m, ifSet, ifClear)   U, as select.
//
// ScalarBits below is such a set on one lane with no vector at all.
//
// The per-element ways (rcpOneWay, guardedExact, complexGuardedOne) take a
// set S of one float: mul, add, sub, div as above on floats; fromBits(bits),
// toBits(x); orderToZero(x), a ZeroOrder by an ordered comparison with +0.0
// (a NaN raises invalid); zeroOrNan(x) and equalOrUnorderedToZero(x), both
// "equal to +0.0 or unordered" by quiet comparisons (only a signalling NaN
// raises invalid), two members because the kernels pin different
// instructions for them (CMPEQSS with CMPUNORDSS, and UCOMISS).
//
// A reciprocal source R is a callable for one set: rcp(d, at) gives V, the
// reciprocal of each lane of d (the instruction's approximation, a table's
// rule, or 1 / d exactly). at is the row index of d's lane 0 where d holds a
// row's divisors as read (lane k is element at + k; a lane replaced by a
// stand-in whose quotient is discarded still counts as read), and
// kComputed where d was computed (a norm): a source that made a row's
// reciprocals ahead (by index) is given only row divisors; every other
// source ignores at.
#ifndef QVX_DIV_LANE_FORMULAS_H
#define QVX_DIV_LANE_FORMULAS_H

#include <stddef.h>
#include <stdint.h>

namespace qvx {
namespace {  // NOLINT: internal linkage is the point of this header

constexpr ptrdiff_t kComputed = -1;

// How a value compares with +0.0 (a one-float set's orderToZero).
enum class ZeroOrder { Less, Equal, Greater, Unordered };

constexpr uint32_t kOneBits = 0x3F800000;
constexpr uint32_t kTwoBits = 0x40000000;
constexpr uint32_t kSignBits = 0x80000000;
constexpr uint32_t kInfinityBits = 0x7F800000;
constexpr uint32_t kQuietNanBits = 0x7FC00000;
// The NaN a zero divisor gives in the guarded and wide kernels.
constexpr uint32_t kZeroDivisorNanBits = 0x7FBFFFFF;

// ---- the reciprocal refinement (divRowRcp, divScalarByRowRcp) ----

// q0 * (1 + e + e^2) with e = 1 - d*r and q0 = n*r, in exactly this order
// and with the operands in this order.
template <class L, class R>
inline typename L::V rcpFormula(typename L::V d, typename L::V n, const R& rcp, ptrdiff_t at) {
    using V = typename L::V;
    const V one = L::splat(kOneBits);
    const V r = rcp(d, at);
    const V t = L::mul(d, r);
    const V e = L::sub(one, t);
    const V q0 = L::mul(n, r);
    const V a = L::mul(e, q0);
    const V b = L::add(a, q0);
    const V c = L::mul(b, e);
    return L::add(q0, c);
}

// The per-element way of a group that holds a zero divisor, on one lane set
// S of one float (below): n / d by one true division for an ordered
// non-zero divisor, else a fixed value (flag set): a quiet NaN for a NaN
// divisor, else the infinity of the dividend's sign, or a quiet NaN for a
// zero or NaN dividend. The zero divisor's sign plays no part.
template <class S>
inline float rcpOneWay(float d, float n, int32_t& zeroFlag) {
    const ZeroOrder od = S::orderToZero(d);
    if (od == ZeroOrder::Less || od == ZeroOrder::Greater) return S::div(n, d);
    zeroFlag = 1;
    const float nan = S::fromBits(kQuietNanBits);
    if (od == ZeroOrder::Unordered) return nan;
    switch (S::orderToZero(n)) {
        case ZeroOrder::Greater:
            return S::fromBits(kInfinityBits);
        case ZeroOrder::Less:
            return S::fromBits(kInfinityBits | kSignBits);
        default:
            return nan;
    }
}
template <class L, class S>
inline typename L::V rcpLanesWay(typename L::V d, typename L::V n, int32_t& zeroFlag) {
    float dv[L::kLanes], nv[L::kLanes], q[L::kLanes];
    L::store(dv, d);
    L::store(nv, n);
    for (int k = 0; k < L::kLanes; ++k) q[k] = rcpOneWay<S>(dv[k], nv[k], zeroFlag);
    return L::load(q);
}

// ---- the wide refinement (divRowRcpWide) ----

// q0 * (1 + e + e^2) with e = 1 - d*r, from q0 = r * n (the kernel may
// let that multiplication read n from memory).
template <class L>
inline typename L::V wideRefine(typename L::V d, typename L::V r, typename L::V q0,
                                typename L::V one) {
    using V = typename L::V;
    const V t = L::mul(d, r);
    const V e = L::sub(one, t);
    const V a = L::mul(q0, e);
    const V b = L::add(a, q0);
    const V c = L::mul(b, e);
    return L::add(q0, c);
}
template <class L, class R>
inline typename L::V wideFormula(typename L::V d, typename L::V n, typename L::V one, const R& rcp,
                                 ptrdiff_t at) {
    const typename L::V r = rcp(d, at);
    return wideRefine<L>(d, r, L::mul(r, n), one);
}

// The result of a lane whose divisor is zero, from its dividend's pattern
// n (so denormals-are-zero plays no part): a zero or a NaN gives
// kZeroDivisorNanBits, anything else the infinity of its sign. Lane by
// lane: only vectors that hold a zero divisor take it.
inline uint32_t wideZeroDivisorResult(uint32_t n) {
    const uint32_t magnitude = n & 0x7FFFFFFFu;
    return (magnitude == 0 || magnitude > 0x7F800000u) ? 0x7FBFFFFFu
                                                       : (0x7F800000u | (n & 0x80000000u));
}

// The zero-lane rule: the formula runs on 1.0 in the lanes whose divisor
// is zero (so they raise no flag of their own), whose quotients are then
// the zero-divisor result; flag set where there is one.
template <class L, class R>
inline typename L::V wideLanes(typename L::V d, typename L::V n, const R& rcp, ptrdiff_t at,
                               int32_t& flag) {
    using V = typename L::V;
    const V one = L::splat(kOneBits);
    const auto zeros = L::eqZero(d);
    const V quotient = wideFormula<L>(L::select(zeros, one, d), n, one, rcp, at);
    if (L::none(zeros)) return quotient;
    flag = 1;
    uint32_t special[L::kLanes];
    L::store(reinterpret_cast<float*>(special), n);
    for (uint32_t& x : special) x = wideZeroDivisorResult(x);
    return L::select(zeros, L::load(reinterpret_cast<const float*>(special)), quotient);
}

// ---- the guarded kernel's refined step (divRowGuarded's fast blocks) ----

// q * (1 - e + e^2) with e = d*r - 1 and q = r * n, each step for all K
// vectors before the next (the order of the kernel's assembly block, which
// this states in C++). mulDividend(k, r) forms r * n of vector k (the
// kernel may read n through the multiplication). d in, quotients out.
template <class L, int K, class R, class MulDividend>
inline void guardedRefined(typename L::V (&v)[K], const R& rcp, ptrdiff_t at,
                           const MulDividend& mulDividend) {
    using V = typename L::V;
    const V one = L::splat(kOneBits);
    V r[K], f[K];
    // Unrolled: a source that calls out of line would otherwise keep the
    // vectors in memory.
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) r[k] = rcp(v[k], at + ptrdiff_t(k) * L::kLanes);
    for (int k = 0; k < K; ++k) v[k] = L::mul(v[k], r[k]);  // p = d * r
    for (int k = 0; k < K; ++k) f[k] = mulDividend(k, r[k]);
    for (int k = 0; k < K; ++k) v[k] = L::sub(v[k], one);   // e = p - 1
    for (int k = 0; k < K; ++k) r[k] = L::mul(v[k], f[k]);  // t = e * q
    for (int k = 0; k < K; ++k) r[k] = L::sub(r[k], f[k]);  // t - q
    for (int k = 0; k < K; ++k) r[k] = L::mul(r[k], v[k]);  // t * e
    for (int k = 0; k < K; ++k) v[k] = L::add(r[k], f[k]);  // t + q
}

// The guarded kernel's exact rule: one division of the whole vector when no
// divisor compares equal to zero, else lane by lane, lane 0 first: one true
// division, or for a zero divisor (its sign plays no part) a NaN of its own
// where the dividend is zero (under denormals-are-zero also a denormal) or
// a NaN, else the infinity of the dividend's sign.
template <class S>
inline float guardedZeroDivisorResult(float n) {
    if (S::zeroOrNan(n)) return S::fromBits(kZeroDivisorNanBits);
    return S::fromBits(kInfinityBits | (S::toBits(n) & kSignBits));
}
template <class L, class S>
inline typename L::V guardedExact(typename L::V n, typename L::V d, int32_t& zeroFlag) {
    const int zeros = L::bits(L::eqZero(d));
    if (zeros == 0) return L::div(n, d);
    zeroFlag = 1;
    float nv[L::kLanes], dv[L::kLanes], q[L::kLanes];
    L::store(nv, n);
    L::store(dv, d);
    for (int k = 0; k < L::kLanes; ++k)
        q[k] = ((zeros >> k) & 1) ? guardedZeroDivisorResult<S>(nv[k]) : S::div(nv[k], dv[k]);
    return L::load(q);
}

// ---- the complex quads (divRowComplexRcp, divRowComplexGuarded) ----

template <class L>
struct ComplexLanes {
    typename L::V re, im;
};

// Divisor a, dividend b: the quotient's parts over the squared magnitude,
// by its reciprocal refined by one Newton step, w = (2 - den*r) * r. A lane
// whose squared magnitude is zero takes a reciprocal of 2.0 (none of zero
// is formed), then a quiet NaN for w; its bit goes into result.
template <class L, class R>
inline ComplexLanes<L> complexRcpQuad(ComplexLanes<L> a, ComplexLanes<L> b, const R& rcp,
                                      int32_t& result) {
    using V = typename L::V;
    const V two = L::splat(kTwoBits);
    const V den = L::add(L::sq(a.re), L::sq(a.im));
    const V nr = L::add(L::mul(a.re, b.re), L::mul(b.im, a.im));
    const V ni = L::sub(L::mul(a.re, b.im), L::mul(a.im, b.re));
    const auto zero = L::eqZero(den);
    result |= L::bits(zero);
    const V safeDen = L::select(zero, two, den);
    const V r = rcp(safeDen, kComputed);
    const V t = L::mul(safeDen, r);
    const V u = L::sub(two, t);
    const V w = L::select(zero, L::splat(kQuietNanBits), L::mul(u, r));
    return {L::mul(nr, w), L::mul(ni, w)};
}

// Divisor c + d i, dividend a + b i: N = c*c + d*d, P = a*c + b*d and
// Q = c*b - d*a, as the guarded kernel's edges form them.
template <class L>
struct ComplexParts {
    typename L::V norm, p, q;
};
template <class L>
inline ComplexParts<L> complexEdgeParts(ComplexLanes<L> dv, ComplexLanes<L> nv) {
    const typename L::V c = dv.re, d = dv.im, a = nv.re, b = nv.im;
    return {L::add(L::mul(c, c), L::mul(d, d)), L::add(L::mul(a, c), L::mul(b, d)),
            L::sub(L::mul(c, b), L::mul(d, a))};
}
// The same parts as the guarded kernel's blocks form them: the products
// with the dividend's part first.
template <class L>
inline typename L::V complexNorm(ComplexLanes<L> dv) {
    return L::add(L::mul(dv.re, dv.re), L::mul(dv.im, dv.im));
}
template <class L>
inline typename L::V complexBlockP(ComplexLanes<L> dv, ComplexLanes<L> nv) {
    return L::add(L::mul(nv.re, dv.re), L::mul(nv.im, dv.im));
}
template <class L>
inline typename L::V complexBlockQ(ComplexLanes<L> dv, ComplexLanes<L> nv) {
    return L::sub(L::mul(nv.im, dv.re), L::mul(nv.re, dv.im));
}

// One element at the guarded kernel's edges, on a one-float set S (rows
// read and written through memcpy): a norm equal to zero or unordered gives
// the zero-divisor NaN in both parts (flag set), else the parts times the
// norm's exact reciprocal.
template <class S>
inline void complexGuardedOne(const float* dv, const float* nv, float* q, int32_t& flag) {
    float e[4];
    __builtin_memcpy(e, dv, 8);
    __builtin_memcpy(e + 2, nv, 8);
    const float c = e[0], d = e[1], a = e[2], b = e[3];
    const float norm = S::add(S::mul(c, c), S::mul(d, d));
    const float p = S::add(S::mul(a, c), S::mul(b, d));
    const float qq = S::sub(S::mul(c, b), S::mul(d, a));
    float out[2];
    if (S::equalOrUnorderedToZero(norm)) {
        out[0] = out[1] = S::fromBits(kZeroDivisorNanBits);
        flag = 1;
    } else {
        const float inv = S::div(1.0f, norm);
        out[0] = S::mul(p, inv);
        out[1] = S::mul(qq, inv);
    }
    __builtin_memcpy(q, out, 8);
}

// Four elements at the guarded kernel's edges, with an exact reciprocal: a
// zero norm is replaced by the zero-divisor NaN (signalling), so its
// quotients are NaNs without a division by zero; its bit goes into flag.
template <class L>
inline ComplexLanes<L> complexGuardedQuad(ComplexLanes<L> dv, ComplexLanes<L> nv, int32_t& flag) {
    using V = typename L::V;
    const ComplexParts<L> s = complexEdgeParts<L>(dv, nv);
    const auto zero = L::eqZero(s.norm);
    flag |= L::bits(zero);
    const V norm = L::select(zero, L::splat(kZeroDivisorNanBits), s.norm);
    const V inv = L::div(L::splat(kOneBits), norm);
    return {L::mul(s.p, inv), L::mul(s.q, inv)};
}

// The exact reciprocals of a block's norms: zero lanes OR the zero-divisor
// NaN into their pattern (so the division raises invalid, not
// divide-by-zero); their bits go into flag.
template <class L>
inline typename L::V complexInvNormExact(typename L::V norm, int32_t& flag) {
    const auto zero = L::eqZero(norm);
    flag |= L::bits(zero);
    return L::div(L::splat(kOneBits), L::orMasked(norm, zero, L::splat(kZeroDivisorNanBits)));
}
// One Newton step on the approximate reciprocal: r * (2 - N*r), formed as
// (N*r - 2) * -r.
template <class L, class R>
inline typename L::V complexInvNormFast(typename L::V norm, const R& rcp) {
    const typename L::V r = rcp(norm, kComputed);
    const typename L::V t = L::sub(L::mul(norm, r), L::splat(kTwoBits));
    return L::mul(t, L::flipSign(r));
}

// ---- the table rule (replay) ----

constexpr int kRuleIndexBits = 12;
constexpr uint32_t kRuleEntries = 1u << kRuleIndexBits;

// The table index of each input pattern: its top significand bits.
template <class L>
inline typename L::U rcpTableIndex(typename L::U x) {
    return L::andU(L::shr(x, 23 - kRuleIndexBits), L::splatU(kRuleEntries - 1));
}

// The rule on input patterns x whose entries are o (zeroFromLess1: the
// exponent from which results are zeros, less 1, 0 to 254): NaNs quieted,
// infinities to signed zeros, zeros and denormals to signed infinities, a
// signed zero from that exponent up and wherever the shifted entry would
// leave the normal range; else the entry, its exponent moved by 127 - e (o
// is positive and below 2).
template <class L>
inline typename L::U rcpTableRule(typename L::U x, typename L::U o, typename L::U zeroFromLess1) {
    using U = typename L::U;
    const U sign = L::andU(x, L::splatU(kSignBits));
    const U e = L::andU(L::shr(x, 23), L::splatU(0xFF));
    const U shift = L::subU(L::splatU(127), e);
    const U oe = L::addU(L::shr(o, 23), shift);
    U r = L::orU(sign, L::addU(o, L::shl(shift, 23)));
    const auto toZero = L::orM(L::gtU(L::splatU(1), oe), L::gtU(e, zeroFromLess1));
    r = L::blendU(toZero, sign, r);
    r = L::blendU(L::eqU(e, L::splatU(0)), L::orU(sign, L::splatU(kInfinityBits)), r);
    const auto maxE = L::eqU(e, L::splatU(0xFF));
    const auto nan = L::andNotM(L::eqU(L::andU(x, L::splatU(0x007FFFFF)), L::splatU(0)), maxE);
    r = L::blendU(maxE, sign, r);
    return L::blendU(nan, L::orU(x, L::splatU(0x00400000)), r);
}

// The rule's common case in few steps: where 1 <= e < min(zeroFrom, 255)
// the result is the entry plus (127 - e) << 23, exactly the rule's whenever
// its exponent lands in 1..255 (below, the sum falls under 2^23; above, it
// turns negative). edges gets the lanes outside it, which need rcpTableRule.
// expLimit: (min(zeroFrom, 255) - 1) << 23.
template <class L>
inline typename L::U rcpTableRuleCommon(typename L::U x, typename L::U o, typename L::U expLimit,
                                        typename L::M& edges) {
    using U = typename L::U;
    const U xe = L::andU(x, L::splatU(kInfinityBits));
    const U sum = L::subU(L::addU(o, L::splatU(127u << 23)), xe);
    edges = L::orM(L::orM(L::gtU(L::splatU(0x00800000), sum), L::gtU(xe, expLimit)),
                   L::eqU(xe, L::splatU(0)));
    return L::orU(L::andU(x, L::splatU(kSignBits)), sum);
}

// One lane of 32-bit patterns without any vector: the bit-pattern formulas
// in plain integer code (the baseline's table rule).
struct ScalarBits {
    using U = uint32_t;
    using M = bool;
    static constexpr int kLanes = 1;
    static U splatU(uint32_t bits) { return bits; }
    static U andU(U a, U b) { return a & b; }
    static U orU(U a, U b) { return a | b; }
    static U addU(U a, U b) { return a + b; }
    static U subU(U a, U b) { return a - b; }
    static U shr(U a, int k) { return a >> k; }
    static U shl(U a, int k) { return a << k; }
    static M gtU(U a, U b) { return int32_t(a) > int32_t(b); }
    static M eqU(U a, U b) { return a == b; }
    static M orM(M m, M k) { return m || k; }
    static M andNotM(M m, M k) { return !m && k; }
    static bool any(M m) { return m; }
    static U blendU(M m, U ifSet, U ifClear) { return m ? ifSet : ifClear; }
};

}  // namespace
}  // namespace qvx

#endif
