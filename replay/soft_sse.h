// SSE's single-precision arithmetic in standard C++, one lane at a time,
// for hosts whose floating-point unit is not SSE (and for x86 itself, where
// the portable route is forced). The host's binary32 operations are IEEE
// 754's, correctly rounded under the rounding mode in force, so they are
// SSE's except where SSE has rules of its own; those are done here:
//
// - NaNs: the first operand's NaN if it is one, else the second's, quieted
//   either way; an invalid operation on non-NaNs gives 0xFFC00000 (the host
//   may make another NaN, and pick between two NaNs by another rule).
// - Denormals-are-zero: a denormal operand reads as a zero of its sign.
// - Flush-to-zero: a result that is tiny after rounding (rounded to 24 bits
//   as if the exponent were unbounded, below 2^-126) becomes a zero of its
//   sign. The host rounds to the denormal grid instead, which can give
//   2^-126 where x86 sees a tiny result: such results are decided in
//   binary64 (below).
// - Comparisons and min/max as the instructions define them.
//
// The rounding mode is the host's: a Run sets it for the replay's duration
// from MXCSR's rounding control, with nothing else of the host's state in
// force (no host flush modes, no traps).
#ifndef QVX_REPLAY_SOFT_SSE_H
#define QVX_REPLAY_SOFT_SSE_H

#include <cfenv>
#include <cstdint>
#include <cstring>

namespace qvx {
namespace replay {
namespace soft {
namespace {  // NOLINT: each file that includes this compiles its own copy

inline float toFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
inline uint32_t toBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

constexpr uint32_t kSign = 0x80000000u;
constexpr uint32_t kMagnitude = 0x7FFFFFFFu;
constexpr uint32_t kQuietBit = 0x00400000u;
constexpr uint32_t kDefaultNan = 0xFFC00000u;
constexpr uint32_t kMinNormal = 0x00800000u;

inline bool isNan(uint32_t x) { return (x & kMagnitude) > 0x7F800000u; }

// MXCSR's fields the arithmetic reads: rounding control (bits 13 and 14),
// denormals-are-zero (bit 6), flush-to-zero (bit 15).
struct Csr {
    int rounding;  // FE_TONEAREST, FE_DOWNWARD, FE_UPWARD or FE_TOWARDZERO
    bool daz, ftz;
};
inline Csr csrOf(uint32_t mxcsr) {
    static constexpr int kModes[4] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    return {kModes[(mxcsr >> 13) & 3u], (mxcsr & 0x40u) != 0, (mxcsr & 0x8000u) != 0};
}

// The host's environment for a replay: the default one (no traps, no host
// flush modes: on x86 that clears MXCSR's own DAZ and FTZ) with the
// replayed rounding mode; restored whole at the end.
class Run {
public:
    explicit Run(const Csr& c) {
        std::fegetenv(&saved_);
        std::fesetenv(FE_DFL_ENV);
        std::fesetround(c.rounding);
    }
    ~Run() { std::fesetenv(&saved_); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

private:
    std::fenv_t saved_;
};

// A denormal operand under DAZ: the zero of its sign.
inline uint32_t operand(uint32_t x, const Csr& c) {
    return c.daz && (x & 0x7F800000u) == 0 ? x & kSign : x;
}

// The NaN of a step with a NaN operand; a first, quieted.
inline uint32_t nanOf(uint32_t a, uint32_t b) { return (isNan(a) ? a : b) | kQuietBit; }

enum class Op { Add, Sub, Mul, Div };

template <Op K, class T>
inline T apply(T a, T b) {
    if constexpr (K == Op::Add) return a + b;
    if constexpr (K == Op::Sub) return a - b;
    if constexpr (K == Op::Mul) return a * b;
    if constexpr (K == Op::Div) return a / b;
}

// Flush-to-zero on a result r the host rounded to the denormal grid: r is
// tiny after rounding where the exact result, rounded to 24 bits with an
// unbounded exponent, lies below 2^-126. Only |r| <= 2^-126 can be (a
// larger r comes from a larger exact result). The binary64 result is
// correctly rounded (exact for the product) under the same mode; scaled by
// 2^64, exactly, it rounds once more to binary32 in the normal range. Two
// roundings in one direction are one; to nearest, 53 >= 2 * 24 + 2 bits
// make the second rounding the single one's for + - * /. An exact zero is
// no underflow and keeps its sign.
template <Op K>
inline uint32_t flushed(uint32_t r, float a, float b) {
    if ((r & kMagnitude) > kMinNormal) return r;
    const double d = apply<K>(double(a), double(b));
    if (d == 0.0) return r;
    const float scaled = float(d * 0x1p64);
    if (scaled < 0x1p-62f && scaled > -0x1p-62f) return toBits(d < 0.0 ? -0.0f : 0.0f);
    return r;
}

// One SSE step a OP b on bit patterns, a the first (destination) operand.
template <Op K>
inline uint32_t step(uint32_t a, uint32_t b, const Csr& c) {
    a = operand(a, c);
    b = operand(b, c);
    if (isNan(a) || isNan(b)) return nanOf(a, b);
    const float fa = toFloat(a), fb = toFloat(b);
    const uint32_t r = toBits(apply<K>(fa, fb));
    if (isNan(r)) return kDefaultNan;  // invalid: inf - inf, 0 * inf, 0 / 0, inf / inf
    return c.ftz ? flushed<K>(r, fa, fb) : r;
}
inline uint32_t add(uint32_t a, uint32_t b, const Csr& c) { return step<Op::Add>(a, b, c); }
inline uint32_t sub(uint32_t a, uint32_t b, const Csr& c) { return step<Op::Sub>(a, b, c); }
inline uint32_t mul(uint32_t a, uint32_t b, const Csr& c) { return step<Op::Mul>(a, b, c); }
inline uint32_t div(uint32_t a, uint32_t b, const Csr& c) { return step<Op::Div>(a, b, c); }

// The same step where DAZ and FTZ are both off: the host's result, with
// only a NaN result given SSE's NaN (the rare case apart).
template <Op K>
inline uint32_t plainStep(uint32_t a, uint32_t b) {
    const uint32_t r = toBits(apply<K>(toFloat(a), toFloat(b)));
    if (__builtin_expect(isNan(r), 0)) return isNan(a) || isNan(b) ? nanOf(a, b) : kDefaultNan;
    return r;
}

// Comparisons (CMPPS's predicates) as lane masks, on the operands as DAZ
// reads them: an unordered pair compares false except for "unordered" and
// "not equal"; zeros of either sign are equal.
inline uint32_t maskOf(bool t) { return t ? 0xFFFFFFFFu : 0u; }
inline uint32_t cmpEq(uint32_t a, uint32_t b, const Csr& c) {
    return maskOf(toFloat(operand(a, c)) == toFloat(operand(b, c)));
}
inline uint32_t cmpLt(uint32_t a, uint32_t b, const Csr& c) {
    return maskOf(toFloat(operand(a, c)) < toFloat(operand(b, c)));
}
inline uint32_t cmpLe(uint32_t a, uint32_t b, const Csr& c) {
    return maskOf(toFloat(operand(a, c)) <= toFloat(operand(b, c)));
}
inline uint32_t cmpNeq(uint32_t a, uint32_t b, const Csr& c) {
    return maskOf(!(toFloat(operand(a, c)) == toFloat(operand(b, c))));
}
inline uint32_t cmpUnord(uint32_t a, uint32_t b) { return maskOf(isNan(a) || isNan(b)); }

// MINPS and MAXPS: a where a < b (a > b), else b: the second operand when
// either is a NaN (none is quieted) and when both are zeros, whatever their
// signs. A denormal under DAZ is compared as zero and returned as such.
inline uint32_t min(uint32_t a, uint32_t b, const Csr& c) {
    a = operand(a, c);
    b = operand(b, c);
    return toFloat(a) < toFloat(b) ? a : b;
}
inline uint32_t max(uint32_t a, uint32_t b, const Csr& c) {
    a = operand(a, c);
    b = operand(b, c);
    return toFloat(a) > toFloat(b) ? a : b;
}

// Four lanes of these operations as a lane-operations set of
// div/lane_formulas.h. Lanes are held as bit patterns, so that no NaN is
// quieted on the way (a float in an x87 register would be); masks are
// lanes of all ones or all zeros. Careful: every step by the rules above,
// with MXCSR's Daz and Ftz. Not careful: the host's own steps, which are
// SSE's wherever DAZ and FTZ are off and no step meets or makes a NaN; a
// caller that takes them must redo with the careful set any lanes whose
// result is a NaN (a NaN met anywhere reaches the result, since every
// formula's result depends on each of its steps).
struct Lanes4 {
    uint32_t u[4];
};
template <bool Careful, bool Daz = false, bool Ftz = false>
struct SoftLanes {
    using V = Lanes4;
    using U = Lanes4;
    using M = Lanes4;
    static constexpr int kLanes = 4;
    static constexpr Csr kCsr{FE_TONEAREST, Daz, Ftz};  // the rounding is the host's

    static V splat(uint32_t bits) { return {{bits, bits, bits, bits}}; }
    static V load(const float* p) {
        V v;
        std::memcpy(v.u, p, sizeof v.u);
        return v;
    }
    static void store(float* p, V v) { std::memcpy(p, v.u, sizeof v.u); }

    template <Op K>
    static V arith(V a, V b) {
        V r;
        if constexpr (!Careful) {
            float x[4], y[4], z[4];
            std::memcpy(x, a.u, sizeof x);
            std::memcpy(y, b.u, sizeof y);
            for (int k = 0; k < 4; ++k) z[k] = apply<K>(x[k], y[k]);
            std::memcpy(r.u, z, sizeof z);
        } else {
            for (int k = 0; k < 4; ++k) r.u[k] = step<K>(a.u[k], b.u[k], kCsr);
        }
        return r;
    }
    static V mul(V a, V b) { return arith<Op::Mul>(a, b); }
    static V add(V a, V b) { return arith<Op::Add>(a, b); }
    static V sub(V a, V b) { return arith<Op::Sub>(a, b); }
    static V div(V a, V b) { return arith<Op::Div>(a, b); }
    static V sq(V x) { return mul(x, x); }

    // Lanes equal to zero as CMPEQPS sees them (DAZ: denormals too).
    static M eqZero(V x) {
        // A zero magnitude (DAZ: a zero exponent) less one is the only one
        // that reaches the sign bit, spread over the lane by the shift.
        const uint32_t part = Daz ? 0x7F800000u : kMagnitude;
        M m;
        for (int k = 0; k < 4; ++k) m.u[k] = uint32_t(int32_t((x.u[k] & part) - 1u) >> 31);
        return m;
    }
    static int bits(M m) {
        int b = 0;
        for (int k = 0; k < 4; ++k) b |= int(m.u[k] & 1u) << k;
        return b;
    }
    static bool any(M m) { return (m.u[0] | m.u[1] | m.u[2] | m.u[3]) != 0; }
    static bool none(M m) { return !any(m); }
    static V select(M m, V ifSet, V ifClear) {
        V r;
        for (int k = 0; k < 4; ++k) r.u[k] = (m.u[k] & ifSet.u[k]) | (~m.u[k] & ifClear.u[k]);
        return r;
    }
    static V orMasked(V x, M m, V y) {
        for (int k = 0; k < 4; ++k) x.u[k] |= m.u[k] & y.u[k];
        return x;
    }
    static V flipSign(V x) {
        for (uint32_t& v : x.u) v ^= kSign;
        return x;
    }

    static U asBits(V v) { return v; }
    static V asFloats(U v) { return v; }
    static U splatU(uint32_t bits) { return splat(bits); }
    static U andU(U a, U b) {
        for (int k = 0; k < 4; ++k) a.u[k] &= b.u[k];
        return a;
    }
    static U orU(U a, U b) {
        for (int k = 0; k < 4; ++k) a.u[k] |= b.u[k];
        return a;
    }
    static U addU(U a, U b) {
        for (int k = 0; k < 4; ++k) a.u[k] += b.u[k];
        return a;
    }
    static U subU(U a, U b) {
        for (int k = 0; k < 4; ++k) a.u[k] -= b.u[k];
        return a;
    }
    static U shr(U a, int s) {
        for (uint32_t& v : a.u) v >>= s;
        return a;
    }
    static U shl(U a, int s) {
        for (uint32_t& v : a.u) v <<= s;
        return a;
    }
    static M gtU(U a, U b) {
        M m;
        for (int k = 0; k < 4; ++k) m.u[k] = int32_t(a.u[k]) > int32_t(b.u[k]) ? 0xFFFFFFFFu : 0u;
        return m;
    }
    static M eqU(U a, U b) {
        M m;
        for (int k = 0; k < 4; ++k) m.u[k] = a.u[k] == b.u[k] ? 0xFFFFFFFFu : 0u;
        return m;
    }
    static M orM(M m, M k) { return orU(m, k); }
    static M andNotM(M m, M k) {
        for (int i = 0; i < 4; ++i) k.u[i] &= ~m.u[i];
        return k;
    }
    static U blendU(M m, U ifSet, U ifClear) { return select(m, ifSet, ifClear); }

    // Whether a lane's pattern is a NaN: its magnitude above 0x7F800000,
    // so that adding 0x007FFFFF reaches the sign bit (one OR over the
    // lanes, no branch per lane).
    static bool anyNan(V v) {
        uint32_t m = 0;
        for (int k = 0; k < 4; ++k) m |= (v.u[k] & kMagnitude) + 0x007FFFFFu;
        return (m & kSign) != 0;
    }
    // Whether a lane equals zero as CMPEQPS sees it: a zero magnitude (DAZ:
    // a zero exponent) less one reaches the sign bit.
    static bool anyZero(V v) {
        const uint32_t part = Daz ? 0x7F800000u : kMagnitude;
        uint32_t m = 0;
        for (int k = 0; k < 4; ++k) m |= (v.u[k] & part) - 1u;
        return (m & kSign) != 0;
    }
};

}  // namespace
}  // namespace soft
}  // namespace replay
}  // namespace qvx

#endif
