// The replay in standard C++: the route of row_cutting.h that the SSE2
// replay also takes, four lanes at a time, the lane formulas of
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
#include "replay/row_cutting.h"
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
    // The route of row_cutting.h.
    using One = S;
    using Fill = uint32_t;
    using Quad = ComplexLanes<L>;
    static constexpr uint32_t kOne = 0x3F800000u, kTwo = 0x40000000u;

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

    // Up to four elements into the low lanes of a vector whose other lanes
    // hold fill, and back; nothing outside them is touched.
    static V loadSome(const float* p, int count, uint32_t fill) {
        V v{{fill, fill, fill, fill}};
        std::memcpy(v.u, p, sizeof(float) * unsigned(count));
        return v;
    }
    static void storeSome(float* p, const V& v, int count) {
        std::memcpy(p, v.u, sizeof(float) * unsigned(count));
    }
    static V load4(const float* p) {
        V v;
        std::memcpy(v.u, p, sizeof v.u);
        return v;
    }
    static void store4(float* p, const V& v) { std::memcpy(p, v.u, sizeof v.u); }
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
    static Quad pairTwice(const float* p) {
        uint32_t v[4];
        std::memcpy(v, p, sizeof v);
        return {{{v[0], v[2], v[0], v[2]}}, {{v[1], v[3], v[1], v[3]}}};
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
    static bool anyZero8(const float* d, const V&, const V&) { return anyZeroAt(d); }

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
    static void guardedRefined(V (&out)[4], const float* d, const float* n, const R& rcp,
                               ptrdiff_t i) {
        const auto run = [&](auto lanes) {
            using X = decltype(lanes);
            for (int k = 0; k < 4; ++k) out[k] = load4(d + 4 * k);
            qvx::guardedRefined<X>(out, rcp.template on<X>(), i,
                                   [&](int k, V r) { return X::mul(r, load4(n + 4 * k)); });
        };
        run(P{});
        if constexpr (!std::is_same_v<P, C>)
            if (hasNan(out[0]) || hasNan(out[1]) || hasNan(out[2]) || hasNan(out[3])) run(C{});
    }

    // ---- divRowRcpWide: every lane by itself ----

    template <class R>
    static V wide(V d, V n, const R& rcp, ptrdiff_t i, int32_t& flag) {
        return checked([&](auto lanes) {
            using X = decltype(lanes);
            return wideLanes<X>(d, n, rcp.template on<X>(), i, flag);
        });
    }

    // ---- divRowComplexRcp and divRowComplexGuarded ----

    template <class R>
    static Quad complexRcp(const Quad& a, const Quad& b, const R& rcp, int32_t& result) {
        return checked([&](auto lanes) {
            using X = decltype(lanes);
            const ComplexLanes<X> r =
                complexRcpQuad<X>({a.re, a.im}, {b.re, b.im}, rcp.template on<X>(), result);
            return Quad{r.re, r.im};
        });
    }
    // A signed comparison of the patterns: negative norms count as low.
    static bool lowNorm(const V& norm0, const V& norm1) {
        bool low = false;
        for (int k = 0; k < 4; ++k)
            low |= int32_t(norm0.u[k]) < 0x00800000 || int32_t(norm1.u[k]) < 0x00800000;
        return low;
    }
    template <class R>
    static V invNormFast(const V& norm, const R& rcp) {
        return checked([&](auto lanes) {
            using X = decltype(lanes);
            return complexInvNormFast<X>(norm, rcp.template on<X>());
        });
    }

    template <class R>
    static int32_t row(Rule rule, const R& rcp, Residues at, const float* d, const float* n,
                       float* q, int32_t len) {
        return ruleRow<Rules>(rule, rcp, at, d, n, q, len);
    }
    template <class R>
    static int32_t image(Rule rule, const R& rcp, Residues at, const float* d, int32_t dStep,
                         const float* n, int32_t nStep, float* q, int32_t qStep, int32_t width,
                         int32_t height) {
        return imageRows(at, d, dStep, n, nStep, q, qStep, height,
                         [&](Residues a, const float* dr, const float* nr, float* qr) {
                             return row(rule, rcp, a, dr, nr, qr, width);
                         });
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
        const ValueDividend<Rules> value{L::splat(bitsAt(n))};
        const uint32_t offEdge = at.divisor | at.dst;
        if (r.info.kind == qvxRcpExact)
            return rcpRow<false, Rules>(d, value, q, len, offEdge, at.dst, ExactRcp{});
        return rcpRow<false, Rules>(d, value, q, len, offEdge, at.dst, tableRcp(r, qvxRcpForm128));
    }
    static int32_t complexRcp(const QvxReciprocal& r, Residues at, const float* d, const float* n,
                              float* q, int32_t len) {
        if (r.info.kind == qvxRcpExact)
            return complexRcpRow<Rules>(d, n, q, len, at.dst, ExactRcp{});
        return complexRcpRow<Rules>(d, n, q, len, at.dst, tableRcp(r, qvxRcpForm128));
    }
    static int32_t complexGuarded(const QvxReciprocal& r, Residues at, const float* d,
                                  const float* n, float* q, int32_t len) {
        if (r.info.kind == qvxRcpExact)
            return complexGuardedRow<Rules>(d, n, q, len, at.dst, ExactRcp{});
        return complexGuardedRow<Rules>(d, n, q, len, at.dst, tableRcp(r, qvxRcpForm128));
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
