// SSE2's double-precision steps in standard C++ for the portable kernels:
// the host's IEEE operations, with x86's NaN rule where a result is a NaN
// (the first operand's NaN quieted, else the second's; an invalid
// operation gives 0xFFF8000000000000, where another host makes its own),
// MINSD/MAXSD's operand rule and CVTSD2SI's 0x80000000. Rounding is the
// host's mode; there is no MXCSR, so no DAZ or FTZ.
#ifndef QVX_DIV_PORTABLE_OPS_H
#define QVX_DIV_PORTABLE_OPS_H

#include <cmath>
#include <cstdint>
#include <cstring>

namespace qvx {
namespace portable {
namespace {  // NOLINT: each kernel file compiles its own copy

inline uint64_t bitsOf(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}
inline double fromBits(uint64_t u) {
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}
constexpr uint64_t kDefaultNan = 0xFFF8000000000000ull;

inline double nanRule(double r, double a, double b) {
    if (r == r) return r;
    if (a != a) return fromBits(bitsOf(a) | 0x0008000000000000ull);
    if (b != b) return fromBits(bitsOf(b) | 0x0008000000000000ull);
    return fromBits(kDefaultNan);
}
// a is the first (destination) operand.
inline double mul(double a, double b) { return nanRule(a * b, a, b); }
inline double add(double a, double b) { return nanRule(a + b, a, b); }
inline double sub(double a, double b) { return nanRule(a - b, a, b); }
inline double div(double a, double b) { return nanRule(a / b, a, b); }
// MINSD, MAXSD: a where a < b (a > b), else b, NaNs and equal zeros too.
inline double min(double a, double b) { return a < b ? a : b; }
inline double max(double a, double b) { return a > b ? a : b; }
// CVTSD2SI: rounded by the rounding mode; NaN and anything outside the
// 32-bit range after rounding give 0x80000000.
inline int32_t toS32(double q) {
    const double r = std::nearbyint(q);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return INT32_MIN;
    return int32_t(r);
}

}  // namespace
}  // namespace portable
}  // namespace qvx

#endif
