// The replay in standard C++: each kernel's grouping, tests and steps as
// the SSE2 replay takes them, four lanes at a time, the lane formulas of
// div/lane_formulas.h instantiated with SSE's arithmetic in software
// (soft_sse.h) and the reciprocal from a QvxReciprocal. No intrinsic, no
// assembly: it builds for any host, and gives x86's bits on every one.
//
// Addresses enter only through the stated residues, as in the SSE2 replay;
// rows are read and written through memcpy.
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "div/lane_formulas.h"
#include "replay/portable.h"
#include "replay/reciprocal.h"
#include "replay/soft_sse.h"

namespace qvx {
namespace replay {
namespace {

using soft::Lanes4;

// The arithmetic on one float, the one-float set of lane_formulas.h for
// the kernels' per-element ways. Floats travel as values here: this file is
// SSE2 code on 32-bit x86, so no x87 register quiets a NaN on the way.
template <bool Daz, bool Ftz>
struct SoftOne {
    static constexpr soft::Csr kCsr{0, Daz, Ftz};
    static float fromBits(uint32_t bits) { return soft::toFloat(bits); }
    static uint32_t toBits(float x) { return soft::toBits(x); }
    static float mul(float a, float b) { return fromBits(soft::mul(toBits(a), toBits(b), kCsr)); }
    static float add(float a, float b) { return fromBits(soft::add(toBits(a), toBits(b), kCsr)); }
    static float sub(float a, float b) { return fromBits(soft::sub(toBits(a), toBits(b), kCsr)); }
    static float div(float a, float b) { return fromBits(soft::div(toBits(a), toBits(b), kCsr)); }
    // The comparisons with +0.0 as the instructions make them, DAZ applied.
    static float operand(float x) { return fromBits(soft::operand(toBits(x), kCsr)); }
    static ZeroOrder orderToZero(float x) {
        const float v = operand(x);
        if (v != v) return ZeroOrder::Unordered;
        return v < 0.0f ? ZeroOrder::Less : v > 0.0f ? ZeroOrder::Greater : ZeroOrder::Equal;
    }
    static bool zeroOrNan(float x) {
        const float v = operand(x);
        return v != v || v == 0.0f;
    }
    static bool equalOrUnorderedToZero(float x) { return zeroOrNan(x); }
};

inline uint32_t bitsAt(const float* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Up to four elements into the low lanes of a vector whose other lanes
// hold fill, and back; nothing outside them is touched.
inline Lanes4 loadSome(const float* p, int count, uint32_t fill) {
    Lanes4 v{{fill, fill, fill, fill}};
    std::memcpy(v.u, p, sizeof(float) * unsigned(count));
    return v;
}
inline void storeSome(float* p, const Lanes4& v, int count) {
    if (count == 4)
        std::memcpy(p, v.u, sizeof v.u);  // a constant size: one store
    else
        std::memcpy(p, v.u, sizeof(float) * unsigned(count));
}
inline Lanes4 load4(const float* p) {
    Lanes4 v;
    std::memcpy(v.u, p, sizeof v.u);
    return v;
}
constexpr uint32_t kOne = 0x3F800000u;

template <bool Daz, bool Ftz>
struct Rules {
    // Careful lanes C follow every rule; where DAZ and FTZ are off the
    // formulas run on the host's plain steps P first, and a group whose
    // result holds a NaN is done again with C.
    using C = soft::SoftLanes<true, Daz, Ftz>;
    using P = std::conditional_t<Daz || Ftz, C, soft::SoftLanes<false>>;
    using L = C;
    using S = SoftOne<Daz, Ftz>;
    using V = Lanes4;

    // f(lanes) with lanes P, or C where P's result holds a NaN.
    template <class F>
    static auto checked(F f) {
        if constexpr (std::is_same_v<P, C>) {
            return f(C{});
        } else {
            const auto v = f(P{});
            return hasNan(v) ? f(C{}) : v;
        }
    }
    static bool hasNan(const V& v) { return C::anyNan(v); }
    template <class X>
    static bool hasNan(const ComplexLanes<X>& v) {
        return C::anyNan(v.re) || C::anyNan(v.im);
    }

    // The reciprocal sources, each giving a callable for a lane set X.
    // Exact: one division under the replayed MXCSR. Table: the table rule,
    // its common case in few steps (integer steps: the same in any set).
    template <class X>
    struct ExactOn {
        V operator()(V d, ptrdiff_t) const { return X::div(X::splat(kOne), d); }
    };
    struct ExactRcp {
        template <class X>
        ExactOn<X> on() const {
            return {};
        }
        V operator()(V d, ptrdiff_t at) const { return ExactOn<C>{}(d, at); }
    };
    struct TableRcp {
        const uint32_t* at;
        typename L::U zeroFromLess1, expLimit;
        template <class X>
        const TableRcp& on() const {
            return *this;
        }
        V operator()(V d, ptrdiff_t) const {
            const typename L::U x = L::asBits(d), i = rcpTableIndex<L>(x);
            const typename L::U o{{at[i.u[0]], at[i.u[1]], at[i.u[2]], at[i.u[3]]}};
            typename L::M edges;
            const typename L::U r = rcpTableRuleCommon<L>(x, o, expLimit, edges);
            return L::asFloats(L::any(edges) ? rcpTableRule<L>(x, o, zeroFromLess1) : r);
        }
    };
    static TableRcp tableRcp(const QvxReciprocal& r, int32_t form) {
        const int32_t z = r.info.zeroFromExponent;
        const uint32_t limit = uint32_t(z < 0 ? 0 : z > 255 ? 255 : z) - 1;
        return {tableOf(r, form).at, L::splatU(uint32_t(z - 1)), L::splatU(limit << 23)};
    }

    static bool anyZero(V d) { return C::anyZero(d); }
    // The same test on eight divisors of a row, read as patterns.
    static bool anyZeroAt(const float* d) {
        uint32_t x[8];
        std::memcpy(x, d, sizeof x);
        const uint32_t part = Daz ? 0x7F800000u : soft::kMagnitude;
        uint32_t m = 0;
        for (const uint32_t v : x) m |= (v & part) - 1u;
        return (m & soft::kSign) != 0;
    }

    // ---- divRowRcp and divScalarByRowRcp ----

    // The per-element way of a group holding a zero divisor.
    static V rcpLanesWay(V d, V n, int32_t& flag) { return qvx::rcpLanesWay<C, S>(d, n, flag); }
    template <class R>
    static V refined(V d, V n, const R& rcp, ptrdiff_t i) {
        return checked([&](auto lanes) {
            using X = decltype(lanes);
            return rcpFormula<X>(d, n, rcp.template on<X>(), i);
        });
    }
    template <class R>
    static V rcpGroup(V d, V n, const R& rcp, ptrdiff_t i, int32_t& flag) {
        return anyZero(d) ? rcpLanesWay(d, n, flag) : refined(d, n, rcp, i);
    }

    // Dividends: a row, or one value in every lane (filler lanes too).
    struct RowDividend {
        const float* n;
        V four(ptrdiff_t i) const { return load4(n + i); }
        V some(ptrdiff_t i, int count) const { return loadSome(n + i, count, kOne); }
    };
    struct ValueDividend {
        V v;
        V four(ptrdiff_t) const { return v; }
        V some(ptrdiff_t, int) const { return v; }
    };

    template <class R, class N>
    static void rcpPiece(const float* d, const N& n, float* q, ptrdiff_t i, int count, const R& rcp,
                         int32_t& flag) {
        storeSome(q + i, rcpGroup(loadSome(d + i, count, kOne), n.some(i, count), rcp, i, flag),
                  count);
    }

    // divRowRcp's cutting: a row off element alignment in groups of 4; else
    // a prologue of 1 and 2 to bring the destination to 16 bytes, blocks of
    // 8 with one zero test (PairedBlocks) or groups of 4 each with its own
    // (the scalar kernel), then groups of 4, 2 and 1.
    template <bool PairedBlocks, class R, class N>
    static int32_t rcpRow(const float* d, const N& n, float* q, ptrdiff_t len, uint32_t offEdge,
                          uint32_t dstAt, const R& rcp) {
        int32_t flag = 0;
        ptrdiff_t i = 0;
        const auto finish = [&] {
            if (len - i >= 4) rcpPiece(d, n, q, i, 4, rcp, flag), i += 4;
            if (len - i >= 2) rcpPiece(d, n, q, i, 2, rcp, flag), i += 2;
            if (len - i >= 1) rcpPiece(d, n, q, i, 1, rcp, flag), i += 1;
        };
        if ((offEdge & 3) != 0) {
            for (; len - i >= 4; i += 4) rcpPiece(d, n, q, i, 4, rcp, flag);
            finish();
            return flag;
        }
        const uint32_t mod16 = dstAt & 15;
        if (mod16 == 4 || mod16 == 12) {
            rcpPiece(d, n, q, i, 1, rcp, flag), ++i;
            if (i == len) return flag;
        }
        if (((dstAt + 4 * uint32_t(i)) & 15) == 8) {
            if (len - i < 2) {
                rcpPiece(d, n, q, i, 1, rcp, flag);
                return flag;
            }
            rcpPiece(d, n, q, i, 2, rcp, flag), i += 2;
            if (i == len) return flag;
        }
        for (; len - i >= 8; i += 8) {
            const V d0 = load4(d + i), d1 = load4(d + i + 4);
            const V n0 = n.four(i), n1 = n.four(i + 4);
            V q0, q1;
            if (PairedBlocks) {
                if (anyZeroAt(d + i)) {
                    q0 = rcpLanesWay(d0, n0, flag);
                    q1 = rcpLanesWay(d1, n1, flag);
                } else {
                    q0 = refined(d0, n0, rcp, i);
                    q1 = refined(d1, n1, rcp, i + 4);
                }
            } else {
                q0 = rcpGroup(d0, n0, rcp, i, flag);
                q1 = rcpGroup(d1, n1, rcp, i + 4, flag);
            }
            storeSome(q + i, q0, 4);
            storeSome(q + i + 4, q1, 4);
        }
        finish();
        return flag;
    }

    // ---- divRowGuarded ----

    // The kernel's exact rule (lane_formulas.h), divisors first.
    static V guardedExact(V d, V n, int32_t& flag) { return qvx::guardedExact<C, S>(n, d, flag); }
    // The block test: every pattern, sign cleared, above 2^-126's.
    static bool guardedFast(const float* d) {
        for (int k = 0; k < 16; ++k)
            if ((bitsAt(d + k) & soft::kMagnitude) <= soft::kMinNormal) return false;
        return true;
    }
    template <class R>
    static int32_t guardedRow(const float* d, const float* n, float* q, ptrdiff_t len,
                              uint32_t dstAt, const R& rcp) {
        int32_t flag = 0;
        ptrdiff_t i = 0;
        while (((dstAt + 4 * uint32_t(i)) & 0xC) != 0) {
            storeSome(q + i, guardedExact(loadSome(d + i, 1, kOne), loadSome(n + i, 1, kOne), flag),
                      1);
            if (++i == len) return flag;
        }
        for (; len - i >= 16; i += 16) {
            V out[4];
            if (guardedFast(d + i)) {
                const auto run = [&](auto lanes) {
                    using X = decltype(lanes);
                    for (int k = 0; k < 4; ++k) out[k] = load4(d + i + 4 * k);
                    guardedRefined<X>(out, rcp.template on<X>(), i,
                                      [&](int k, V r) { return X::mul(r, load4(n + i + 4 * k)); });
                };
                run(P{});
                if constexpr (!std::is_same_v<P, C>)
                    if (hasNan(out[0]) || hasNan(out[1]) || hasNan(out[2]) || hasNan(out[3]))
                        run(C{});
            } else {
                for (int k = 0; k < 4; ++k)
                    out[k] = guardedExact(load4(d + i + 4 * k), load4(n + i + 4 * k), flag);
            }
            for (int k = 0; k < 4; ++k) storeSome(q + i + 4 * k, out[k], 4);
        }
        for (; len - i >= 4; i += 4)
            storeSome(q + i, guardedExact(load4(d + i), load4(n + i), flag), 4);
        if (len > i) {
            const int count = int(len - i);
            storeSome(
                q + i,
                guardedExact(loadSome(d + i, count, kOne), loadSome(n + i, count, kOne), flag),
                count);
        }
        return flag;
    }

    // ---- divRowRcpWide: every lane by itself ----

    template <class R>
    static int32_t wideRow(const float* d, const float* n, float* q, ptrdiff_t len, const R& rcp) {
        int32_t flag = 0;
        for (ptrdiff_t i = 0; i < len; i += 4) {
            const int count = len - i >= 4 ? 4 : int(len - i);
            const V dv = count == 4 ? load4(d + i) : loadSome(d + i, count, kOne);
            const V nv = count == 4 ? load4(n + i) : loadSome(n + i, count, kOne);
            storeSome(q + i, checked([&](auto lanes) {
                          using X = decltype(lanes);
                          return wideLanes<X>(dv, nv, rcp.template on<X>(), i, flag);
                      }),
                      count);
        }
        return flag;
    }

    // ---- divRowComplexRcp ----

    using Quad = ComplexLanes<L>;
    // count (1 to 4) complex elements, the others fill + fill i.
    static Quad loadQuad(const float* p, int count, uint32_t fill) {
        uint32_t v[8] = {fill, fill, fill, fill, fill, fill, fill, fill};
        std::memcpy(v, p, 8 * unsigned(count));
        return {{{v[0], v[2], v[4], v[6]}}, {{v[1], v[3], v[5], v[7]}}};
    }
    static void storeQuad(float* p, const Quad& v, int count) {
        const uint32_t out[8] = {v.re.u[0], v.im.u[0], v.re.u[1], v.im.u[1],
                                 v.re.u[2], v.im.u[2], v.re.u[3], v.im.u[3]};
        std::memcpy(p, out, 8 * unsigned(count));
    }

    template <class R>
    static int32_t complexRcpRow(const float* d, const float* n, float* q, ptrdiff_t len,
                                 uint32_t dstAt, const R& rcp) {
        int32_t result = 0;
        ptrdiff_t i = 0;
        const auto piece = [&](int count) {
            const Quad a = loadQuad(d + 2 * i, count, 0x40000000u);
            const Quad b = loadQuad(n + 2 * i, count, 0x40000000u);
            const Quad out = checked([&](auto lanes) {
                using X = decltype(lanes);
                const ComplexLanes<X> r =
                    complexRcpQuad<X>({a.re, a.im}, {b.re, b.im}, rcp.template on<X>(), result);
                return Quad{r.re, r.im};
            });
            storeQuad(q + 2 * i, out, count);
            i += count;
        };
        if (dstAt & 8) piece(1);
        while (len - i >= 4) piece(4);
        if (len - i >= 2) piece(2);
        if (len - i >= 1) piece(1);
        return result;
    }

    // ---- divRowComplexGuarded ----

    template <class R>
    static void complexGuardedBlock(const float* dv, const float* nv, float* q, const R& rcp,
                                    int32_t& flag) {
        const Quad d0 = loadQuad(dv, 4, 0), d1 = loadQuad(dv + 8, 4, 0);
        const Quad n0 = loadQuad(nv, 4, 0), n1 = loadQuad(nv + 8, 4, 0);
        struct Parts {
            V norm, p, q;
        };
        const Parts s0{complexNorm<L>(d0), complexBlockP<L>(d0, n0), complexBlockQ<L>(d0, n0)};
        const Parts s1{complexNorm<L>(d1), complexBlockP<L>(d1, n1), complexBlockQ<L>(d1, n1)};
        // A signed comparison of the patterns: negative norms count as low.
        bool low = false;
        for (int k = 0; k < 4; ++k)
            low |= int32_t(s0.norm.u[k]) < 0x00800000 || int32_t(s1.norm.u[k]) < 0x00800000;
        V inv0, inv1;
        if (!low) {
            inv0 = checked([&](auto lanes) {
                using X = decltype(lanes);
                return complexInvNormFast<X>(s0.norm, rcp.template on<X>());
            });
            inv1 = checked([&](auto lanes) {
                using X = decltype(lanes);
                return complexInvNormFast<X>(s1.norm, rcp.template on<X>());
            });
        } else {
            inv0 = complexInvNormExact<L>(s0.norm, flag);
            inv1 = complexInvNormExact<L>(s1.norm, flag);
        }
        storeQuad(q, {L::mul(s0.p, inv0), L::mul(s0.q, inv0)}, 4);
        storeQuad(q + 8, {L::mul(s1.p, inv1), L::mul(s1.q, inv1)}, 4);
    }
    template <class R>
    static int32_t complexGuardedRow(const float* d, const float* n, float* q, ptrdiff_t len,
                                     uint32_t dstAt, const R& rcp) {
        int32_t flag = 0;
        ptrdiff_t i = 0;
        if (dstAt & 8) qvx::complexGuardedOne<S>(d, n, q, flag), ++i;
        for (; len - i >= 8; i += 8)
            complexGuardedBlock(d + 2 * i, n + 2 * i, q + 2 * i, rcp, flag);
        if (len - i >= 4) {
            storeQuad(
                q + 2 * i,
                complexGuardedQuad<L>(loadQuad(d + 2 * i, 4, 0), loadQuad(n + 2 * i, 4, 0), flag),
                4);
            i += 4;
        }
        if (len - i >= 2) {
            // The pair twice over, (e0, e1, e0, e1), as the kernel's lanes
            // hold it; only the first two stored.
            uint32_t dp[8], np[8];
            std::memcpy(dp, d + 2 * i, 16);
            std::memcpy(dp + 4, d + 2 * i, 16);
            std::memcpy(np, n + 2 * i, 16);
            std::memcpy(np + 4, n + 2 * i, 16);
            const Quad dq{{{dp[0], dp[2], dp[4], dp[6]}}, {{dp[1], dp[3], dp[5], dp[7]}}};
            const Quad nq{{{np[0], np[2], np[4], np[6]}}, {{np[1], np[3], np[5], np[7]}}};
            storeQuad(q + 2 * i, complexGuardedQuad<L>(dq, nq, flag), 2);
            i += 2;
        }
        if (len - i >= 1) qvx::complexGuardedOne<S>(d + 2 * i, n + 2 * i, q + 2 * i, flag);
        return flag;
    }

    template <class R>
    static int32_t row(Rule rule, const R& rcp, Residues at, const float* d, const float* n,
                       float* q, int32_t len) {
        switch (rule) {
            case Rule::Rcp:
                return rcpRow<true>(d, RowDividend{n}, q, len, at.divisor | at.dividend | at.dst,
                                    at.dst, rcp);
            case Rule::Guarded:
                return guardedRow(d, n, q, len, at.dst, rcp);
            default:
                return wideRow(d, n, q, len, rcp);
        }
    }
    template <class R>
    static int32_t image(Rule rule, const R& rcp, Residues at, const float* d, int32_t dStep,
                         const float* n, int32_t nStep, float* q, int32_t qStep, int32_t width,
                         int32_t height) {
        int32_t flag = 0;
        for (int32_t y = 0; y < height; ++y) {
            flag |= row(rule, rcp, at, d, n, q, width);
            d = reinterpret_cast<const float*>(reinterpret_cast<const char*>(d) + dStep);
            n = reinterpret_cast<const float*>(reinterpret_cast<const char*>(n) + nStep);
            q = reinterpret_cast<float*>(reinterpret_cast<char*>(q) + qStep);
            at.divisor += uint32_t(dStep), at.dividend += uint32_t(nStep),
                at.dst += uint32_t(qStep);
        }
        return flag;
    }

    // The entries, each with its reciprocal source.
    static int32_t divImage(Rule rule, const QvxReciprocal& r, Residues at, const float* d,
                            int32_t dStep, const float* n, int32_t nStep, float* q, int32_t qStep,
                            int32_t width, int32_t height) {
        if (r.info.kind == qvxRcpExact)
            return image(rule, ExactRcp{}, at, d, dStep, n, nStep, q, qStep, width, height);
        const int32_t form = rule == Rule::Wide ? qvxRcpForm256 : qvxRcpForm128;
        return image(rule, tableRcp(r, form), at, d, dStep, n, nStep, q, qStep, width, height);
    }
    static int32_t scalarByRow(const QvxReciprocal& r, Residues at, const float* d, const float* n,
                               float* q, int32_t len) {
        const ValueDividend value{L::splat(bitsAt(n))};
        const uint32_t offEdge = at.divisor | at.dst;
        if (r.info.kind == qvxRcpExact)
            return rcpRow<false>(d, value, q, len, offEdge, at.dst, ExactRcp{});
        return rcpRow<false>(d, value, q, len, offEdge, at.dst, tableRcp(r, qvxRcpForm128));
    }
    static int32_t complexRcp(const QvxReciprocal& r, Residues at, const float* d, const float* n,
                              float* q, int32_t len) {
        if (r.info.kind == qvxRcpExact) return complexRcpRow(d, n, q, len, at.dst, ExactRcp{});
        return complexRcpRow(d, n, q, len, at.dst, tableRcp(r, qvxRcpForm128));
    }
    static int32_t complexGuarded(const QvxReciprocal& r, Residues at, const float* d,
                                  const float* n, float* q, int32_t len) {
        if (r.info.kind == qvxRcpExact) return complexGuardedRow(d, n, q, len, at.dst, ExactRcp{});
        return complexGuardedRow(d, n, q, len, at.dst, tableRcp(r, qvxRcpForm128));
    }
    static void reciprocalOf(const QvxReciprocal& r, int32_t form, const float* x, float* out) {
        const V v = L::splat(bitsAt(x));
        const V y = r.info.kind == qvxRcpExact ? ExactRcp{}(v, 0) : tableRcp(r, form)(v, 0);
        storeSome(out, y, 1);
    }
};

// One instantiation per DAZ and FTZ setting, chosen once per call, under
// the host's rounding mode set from the MXCSR's.
template <class F>
auto withCsr(uint32_t mxcsr, F f) {
    const soft::Csr c = soft::csrOf(mxcsr);
    const soft::Run run(c);
    if (c.daz) return c.ftz ? f(Rules<true, true>{}) : f(Rules<true, false>{});
    return c.ftz ? f(Rules<false, true>{}) : f(Rules<false, false>{});
}

}  // namespace

int32_t portableImage(Rule rule, const QvxReciprocal& rcp, uint32_t mxcsr, Residues at,
                      const float* divisor, int32_t divisorStep, const float* dividend,
                      int32_t dividendStep, float* dst, int32_t dstStep, int32_t width,
                      int32_t height) {
    return withCsr(mxcsr, [&](auto rules) {
        return rules.divImage(rule, rcp, at, divisor, divisorStep, dividend, dividendStep, dst,
                              dstStep, width, height);
    });
}

int32_t portableScalarByRow(const QvxReciprocal& rcp, uint32_t mxcsr, Residues at,
                            const float* divisor, const float* dividend, float* dst, int32_t len) {
    return withCsr(
        mxcsr, [&](auto rules) { return rules.scalarByRow(rcp, at, divisor, dividend, dst, len); });
}

int32_t portableComplexRcp(const QvxReciprocal& rcp, uint32_t mxcsr, Residues at,
                           const float* divisor, const float* dividend, float* dst, int32_t len) {
    return withCsr(
        mxcsr, [&](auto rules) { return rules.complexRcp(rcp, at, divisor, dividend, dst, len); });
}

int32_t portableComplexGuarded(const QvxReciprocal& rcp, uint32_t mxcsr, Residues at,
                               const float* divisor, const float* dividend, float* dst,
                               int32_t len) {
    return withCsr(mxcsr, [&](auto rules) {
        return rules.complexGuarded(rcp, at, divisor, dividend, dst, len);
    });
}

void portableReciprocalOf(const QvxReciprocal& rcp, int32_t form, uint32_t mxcsr, const float* x,
                          float* r) {
    withCsr(mxcsr, [&](auto rules) {
        rules.reciprocalOf(rcp, form, x, r);
        return 0;
    });
}

}  // namespace replay
}  // namespace qvx
