// divRowF64 and divRowComplexF64 in standard C++ with SSE2's results: the
// kernels' grouping, products and steps in their order and with their
// operands (div_f64_sse2.cpp), each step by portable_ops.h. The public
// kernels on hosts that are not x86; on x86 tested against the SSE2 ones.
#include <cstdint>
#include <cstring>

#include <qvx/kernels_f64_s32.h>

#include "div/portable_kernels.h"
#include "div/portable_ops.h"

namespace qvx {
namespace portable {
namespace {

using Bytes = const unsigned char*;

// Going through memcpy lets a row start at any byte address; dereferencing a double pointer there
// would need 8-byte alignment.
inline double load1(Bytes p) {
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store1(unsigned char* p, double v) { std::memcpy(p, &v, sizeof v); }

constexpr uint64_t kInfinity = 0x7FF0000000000000ull;
constexpr uint64_t kSignBit = 0x8000000000000000ull;

// The block test on the two group products' upper words (the kernel's one
// integer comparison): each must lie in [2^-1022, the largest finite].
inline bool normalPositive(double p) {
    const int32_t upper = int32_t(uint32_t(bitsOf(p) >> 32));
    // Adding 0x7FF00000 wraps the accepted upper words 0x00100000..0x7FEFFFFF to the bottom of the
    // signed range, so one comparison checks both bounds. Infinity's 0x7FF00000 becomes exactly
    // -0x200000 and fails; zero and denormals come out positive and fail too.
    return int32_t(uint32_t(upper) + 0x7FF00000u) < -0x200000;
}
inline bool bothNormal(double p1, double p2) { return normalPositive(p1) && normalPositive(p2); }
// Real divisors may give a negative product, which normalPositive would reject, so the sign is
// cleared first.
inline double magnitude(double p) { return fromBits(bitsOf(p) & ~kSignBit); }

inline double divideOneReal(double d, double n, int32_t& zeroFlag) {
    // A NaN fails d == d, so NaN divisors take the fixed values below and set the flag just as
    // zeros do.
    if (d == d && d != 0.0) return div(n, d);
    zeroFlag = 1;
    if (d != d || n != n || n == 0.0) return fromBits(kDefaultNan);
    // The infinity takes the dividend's sign alone: 3 / -0.0 gives +infinity.
    return fromBits((bitsOf(n) & kSignBit) | kInfinity);
}

struct Complex {
    double re, im;
};
// With inv = 1 / (c*c + d*d) this is (a*c + b*d, b*c - a*d) * inv. Keep the operand order, since
// it can decide which NaN comes through.
inline Complex complexQuotient(double c, double d, double a, double b, double inv) {
    const double x = mul(a, c), y = mul(a, d);
    const double re = add(mul(d, b), x);
    const double im = sub(mul(c, b), y);
    return {mul(re, inv), mul(im, inv)};
}
inline Complex divideOneComplex(double c, double d, double a, double b, double s,
                                int32_t& zeroFlag) {
    if (s == 0.0 || s != s) {
        // A NaN norm gives NaNs without raising the flag. A zero norm raises it, even where the
        // squares underflowed: c = 1e-200, d = 0 counts as a zero divisor.
        if (s == s) zeroFlag = 1;
        const double nan = fromBits(kDefaultNan);
        return {nan, nan};
    }
    return complexQuotient(c, d, a, b, div(1.0, s));
}
inline double normOf(double c, double d) { return add(mul(c, c), mul(d, d)); }
inline void storeComplex(unsigned char* p, Complex q) {
    store1(p, q.re);
    store1(p + 8, q.im);
}

}  // namespace

int32_t divRowF64(const double* divisor, const double* dividend, double* dst, int32_t len) {
    Bytes pd = reinterpret_cast<Bytes>(divisor);
    Bytes pn = reinterpret_cast<Bytes>(dividend);
    unsigned char* pq = reinterpret_cast<unsigned char*>(dst);
    int32_t zeroFlag = 0;
    int32_t left = len;
    for (; left >= 8; pd += 64, pn += 64, pq += 64, left -= 8) {
        // Both rows are copied before anything is stored, so dst may be either source row.
        double d[8], n[8];
        std::memcpy(d, pd, sizeof d);
        std::memcpy(n, pn, sizeof n);
        // Pair products p01, p23 and p45, p67; the groups' products P1, P2.
        const double p01 = mul(d[0], d[1]), p23 = mul(d[2], d[3]);
        const double p45 = mul(d[4], d[5]), p67 = mul(d[6], d[7]);
        const double P1 = mul(p01, p23), P2 = mul(p45, p67);
        // One zero, NaN or infinite divisor, or a product out of range, sends all eight elements
        // to true division. Four divisors of 1e-100 do so as well, as their product underflows.
        if (bothNormal(magnitude(P1), magnitude(P2))) {
            const double R1 = div(1.0, P1), R2 = div(1.0, P2);
            const double u23 = mul(p23, R1), u67 = mul(p67, R2);
            const double u01 = mul(p01, R1), u45 = mul(p45, R2);
            // Each reciprocal is the group's reciprocal times its other three divisors. For 2, 4,
            // 5, 10: P1 = 400, R1 = 0.0025, u23 = 50 * R1 = 0.125, and r[0] = 0.125 * 4 = 1/2.
            const double r[8] = {mul(u23, d[1]), mul(u23, d[0]), mul(u01, d[3]), mul(u01, d[2]),
                                 mul(u67, d[5]), mul(u67, d[4]), mul(u45, d[7]), mul(u45, d[6])};
            for (int k = 0; k < 8; ++k) store1(pq + 8 * k, mul(r[k], n[k]));
        } else {
            for (int k = 0; k < 8; ++k) store1(pq + 8 * k, divideOneReal(d[k], n[k], zeroFlag));
        }
    }
    // The last one to seven elements use true division, so their rounding can differ from the same
    // pair's inside a block. A len of zero or less skips both loops and returns 0.
    for (; left > 0; pd += 8, pn += 8, pq += 8, --left)
        store1(pq, divideOneReal(load1(pd), load1(pn), zeroFlag));
    return zeroFlag;
}

int32_t divRowComplexF64(const QvxComplexF64* divisor, const QvxComplexF64* dividend,
                         QvxComplexF64* dst, int32_t len) {
    Bytes pd = reinterpret_cast<Bytes>(divisor);
    Bytes pn = reinterpret_cast<Bytes>(dividend);
    unsigned char* pq = reinterpret_cast<unsigned char*>(dst);
    int32_t zeroFlag = 0;
    int32_t left = len;
    for (; left >= 4; pd += 64, pn += 64, pq += 64, left -= 4) {
        double v[8], w[8];
        std::memcpy(v, pd, sizeof v);
        std::memcpy(w, pn, sizeof w);
        double s[4];
        for (int k = 0; k < 4; ++k)
            s[k] = add(mul(v[2 * k], v[2 * k]), mul(v[2 * k + 1], v[2 * k + 1]));
        const double P1 = mul(s[0], s[1]), P2 = mul(s[2], s[3]);
        // No magnitude here: a sum of squares is not negative, and a NaN fails the test with
        // either sign.
        if (bothNormal(P1, P2)) {
            const double R1 = div(1.0, P1), R2 = div(1.0, P2);
            // Norms 2 and 5 give P1 = 10 and R1 = 0.1, hence inverses 5 * 0.1 = 1/2 and 0.1 * 2 =
            // 1/5.
            const double inv[4] = {mul(s[1], R1), mul(R1, s[0]), mul(s[3], R2), mul(R2, s[2])};
            for (int k = 0; k < 4; ++k) {
                const double c = v[2 * k], d = v[2 * k + 1], a = w[2 * k], b = w[2 * k + 1];
                const double x = mul(a, c), y = mul(a, d);
                const double re = add(mul(d, b), x);
                const double im = sub(mul(c, b), y);
                storeComplex(pq + 16 * k, {mul(re, inv[k]), mul(im, inv[k])});
            }
        } else {
            for (int k = 0; k < 4; ++k)
                storeComplex(pq + 16 * k, divideOneComplex(v[2 * k], v[2 * k + 1], w[2 * k],
                                                           w[2 * k + 1], s[k], zeroFlag));
        }
    }
    for (; left > 0; pd += 16, pn += 16, pq += 16, --left) {
        const double c = load1(pd), d = load1(pd + 8);
        // All four parts are loaded before storeComplex writes, so the tail also works in place.
        storeComplex(pq, divideOneComplex(c, d, load1(pn), load1(pn + 8), normOf(c, d), zeroFlag));
    }
    return zeroFlag;
}

}  // namespace portable
}  // namespace qvx
