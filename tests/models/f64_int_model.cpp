/*
 * Computes, in plain scalar code, the quotients and the zero-divisor result that the double,
 * complex and scaled-integer row kernels should give. Each model walks the row from the front in
 * blocks, tests each block, and takes either a fast way or the one-element function; the elements
 * left over go one by one. The floating-point models do their arithmetic through mulF64, addF64,
 * subF64 and divF64, so NaNs come out alike on every host. The result starts at 0, and the
 * one-element functions set it to 1 but never clear it.
 */
#include "tests/models/f64_int_model.h"

#include <cmath>

#include "core/host_arch.h"
#include "tests/support/bits.h"
#if QVX_HOST_X86
#include <emmintrin.h>
#endif

namespace qvxmodel {
namespace {

using qvxtest::bitsOf;
using qvxtest::doubleOf;

bool isNan(double x) { return std::isnan(x); }
// Setting the top mantissa bit keeps sign and payload: 0x7FF0000000000001 becomes
// 0x7FF8000000000001.
double quiet(double x) { return doubleOf(bitsOf(x) | 0x0008000000000000ull); }
const double kDefaultNan = doubleOf(0xFFF8000000000000ull);

// The block test by value: finite and normal (for the real kernel whatever
// the sign, for the complex one positive).
bool passesReal(double p) { return std::isnormal(p); }
bool passesComplex(double p) { return std::isnormal(p) && !std::signbit(p); }

// Where the scaled-integer kernels cut the row: one element when dst is at
// the alignment element's position, then blocks of 8, then single elements.
struct Pieces {
    int alignment;  // 0 or 1 element
    int blocks;     // number of blocks of 8 after it
};
Pieces piecesOf(uintptr_t dst, uintptr_t alignmentBit, int len) {
    const int first = (dst & alignmentBit) ? 1 : 0;
    // With the bit set and len 20, one element comes first, then (20 - 1) / 8 = 2 blocks, and 3
    // elements are left for the tail.
    return {first, (len - first) / 8};
}

}  // namespace

// A NaN from operands that are not NaNs is an invalid operation: x86's
// negative quiet NaN, which other hosts do not give by themselves.
static double sseNan(double a, double b, double r) {
    // The operands are tested before the result, a before b, so swapping the arguments of a call
    // can change which NaN payload survives.
    return isNan(a) ? quiet(a) : isNan(b) ? quiet(b) : isNan(r) ? kDefaultNan : r;
}
double mulF64(double a, double b) { return sseNan(a, b, a * b); }
double addF64(double a, double b) { return sseNan(a, b, a + b); }
double subF64(double a, double b) { return sseNan(a, b, a - b); }
double divF64(double a, double b) { return sseNan(a, b, a / b); }

double divideOneReal(double d, double n, int32_t& flag) {
    // A NaN divisor takes the zero-divisor way too: it sets the flag and its payload is lost.
    if (!isNan(d) && d != 0.0) return divF64(n, d);
    flag = 1;
    if (isNan(d) || isNan(n) || n == 0.0) return kDefaultNan;
    // The sign comes from the dividend alone, so 1 / -0.0 gives +inf here.
    return std::copysign(INFINITY, n);
}

double normOf(QvxComplexF64 d) { return addF64(mulF64(d.re, d.re), mulF64(d.im, d.im)); }

// Multiplies the dividend by the divisor's conjugate, then by inv. For d = 2i and n = 4, re is 0,
// im is 0 - 8, and inv = 1/4 gives -2i.
QvxComplexF64 complexQuotient(QvxComplexF64 d, QvxComplexF64 n, double inv) {
    const double x = mulF64(n.re, d.re), y = mulF64(n.re, d.im);
    const double re = addF64(mulF64(d.im, n.im), x);
    const double im = subF64(mulF64(d.re, n.im), y);
    return {mulF64(re, inv), mulF64(im, inv)};
}

QvxComplexF64 divideOneComplex(QvxComplexF64 d, QvxComplexF64 n, int32_t& flag) {
    const double s = normOf(d);
    // The norm can be zero for a nonzero divisor, as 1e-200 squared underflows, and that sets the
    // flag as well. A NaN norm gives the same quotient but leaves the flag alone.
    if (isNan(s) || s == 0.0) {
        if (!isNan(s)) flag = 1;
        return {kDefaultNan, kDefaultNan};
    }
    return complexQuotient(d, n, divF64(1.0, s));
}

qvxtest::TypedResult<double> divRowF64Model(const std::vector<double>& dv,
                                            const std::vector<double>& nv, uintptr_t) {
    const size_t len = dv.size();
    qvxtest::TypedResult<double> r{std::vector<double>(len), 0};
    size_t i = 0;
    for (; len - i >= 8; i += 8) {
        const double* d = &dv[i];
        const double* n = &nv[i];
        double* q = &r.quotients[i];
        const double p01 = mulF64(d[0], d[1]), p23 = mulF64(d[2], d[3]);
        const double p45 = mulF64(d[4], d[5]), p67 = mulF64(d[6], d[7]);
        const double P1 = mulF64(p01, p23), P2 = mulF64(p45, p67);
        // A zero divisor makes its product zero or NaN, so it never reaches the shared reciprocal.
        // Nonzero divisors can fail too: four of 1e100 overflow. One failing half sends all eight
        // elements the one-element way.
        if (!passesReal(P1) || !passesReal(P2)) {
            for (int k = 0; k < 8; ++k) q[k] = divideOneReal(d[k], n[k], r.result);
            continue;
        }
        const double R1 = divF64(1.0, P1), R2 = divF64(1.0, P2);
        const double u23 = mulF64(p23, R1), u01 = mulF64(p01, R1);
        const double u67 = mulF64(p67, R2), u45 = mulF64(p45, R2);
        // Each reciprocal is rebuilt from the other three divisors. For 2, 4, 5, 10: P1 = 400, R1
        // = 0.0025, u23 = 50 * R1 = 0.125, and 0.125 * 4 = 1/2. Every product rounds, so the
        // grouping is part of the result.
        const double rk[8] = {mulF64(u23, d[1]), mulF64(u23, d[0]), mulF64(u01, d[3]),
                              mulF64(u01, d[2]), mulF64(u67, d[5]), mulF64(u67, d[4]),
                              mulF64(u45, d[7]), mulF64(u45, d[6])};
        for (int k = 0; k < 8; ++k) q[k] = mulF64(rk[k], n[k]);
    }
    for (; i < len; ++i) r.quotients[i] = divideOneReal(dv[i], nv[i], r.result);
    return r;
}

qvxtest::TypedResult<QvxComplexF64> divRowComplexF64Model(const std::vector<QvxComplexF64>& dv,
                                                          const std::vector<QvxComplexF64>& nv,
                                                          uintptr_t) {
    const size_t len = dv.size();
    qvxtest::TypedResult<QvxComplexF64> r{std::vector<QvxComplexF64>(len), 0};
    size_t i = 0;
    for (; len - i >= 4; i += 4) {
        const QvxComplexF64* d = &dv[i];
        const QvxComplexF64* n = &nv[i];
        QvxComplexF64* q = &r.quotients[i];
        const double s[4] = {normOf(d[0]), normOf(d[1]), normOf(d[2]), normOf(d[3])};
        const double P1 = mulF64(s[0], s[1]), P2 = mulF64(s[2], s[3]);
        if (!passesComplex(P1) || !passesComplex(P2)) {
            for (int k = 0; k < 4; ++k) q[k] = divideOneComplex(d[k], n[k], r.result);
            continue;
        }
        const double R1 = divF64(1.0, P1), R2 = divF64(1.0, P2);
        // One division serves two norms: for 4 and 5, R1 = 1/20, and 5 * R1 = 1/4 is the
        // reciprocal of the first.
        const double inv[4] = {mulF64(s[1], R1), mulF64(R1, s[0]), mulF64(s[3], R2),
                               mulF64(R2, s[2])};
        for (int k = 0; k < 4; ++k) q[k] = complexQuotient(d[k], n[k], inv[k]);
    }
    for (; i < len; ++i) r.quotients[i] = divideOneComplex(dv[i], nv[i], r.result);
    return r;
}

#if QVX_HOST_X86
int32_t convertF64(double q) { return _mm_cvtsd_si32(_mm_set_sd(q)); }
#else
// CVTSD2SI written out: rounded by the current mode, 0x80000000 for NaN
// and for what lies outside 32 bits after rounding.
int32_t convertF64(double q) {
    const double r = std::nearbyint(q);
    // The range is tested after rounding, so 2147483647.4 still fits when rounding to nearest. A
    // NaN fails both comparisons and ends as INT32_MIN.
    return r >= -2147483648.0 && r <= 2147483647.0 ? int32_t(r) : INT32_MIN;
}
#endif

namespace {

// Negating INT32_MIN would overflow, so it saturates.
int32_t negateSaturated(int32_t n) { return n == INT32_MIN ? INT32_MAX : -n; }
int16_t saturate16(int32_t v) { return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }
double clamp(double q, double lower, double upper) {
    // The order of the comparison matters for a NaN: q < upper is false, so upper is returned.
    q = q < upper ? q : upper;
    return q > lower ? q : lower;
}

int32_t oneS32(int32_t d, int32_t n, int32_t sf, int32_t& flag) {
    if (d == 0) {
        flag = 1;
        return n > 0 ? INT32_MAX : n < 0 ? INT32_MIN : 0;
    }
    // INT32_MIN / -1 is 2147483648, which convertF64 would turn into INT32_MIN instead of
    // INT32_MAX.
    if (sf == 0 && d == -1) return negateSaturated(n);
    double q = double(n) / std::ldexp(double(d), sf);
    // Only a negative sf can enlarge the quotient beyond 32 bits here. With n = 2^30, d = 1, sf =
    // -2 it is 2^32, which unclamped would convert to INT32_MIN.
    if (sf < 0) q = clamp(q, -2147483648.0, 2147483647.0);
    return convertF64(q);
}

int16_t oneS16(int16_t d, int32_t n, int32_t sf, int32_t& flag) {
    if (d == 0) {
        flag = 1;
        return n > 0 ? 32767 : n < 0 ? -32768 : 0;
    }
    if (sf == 0 && d == -1) return saturate16(negateSaturated(n));
    double q = double(n) / double(d);
    if (sf != 0) q = q * std::ldexp(1.0, -sf);
    // Clamping has to precede the conversion: a large positive quotient would become INT32_MIN,
    // and saturate16 would then give -32768 instead of 32767.
    if (sf < 0) q = clamp(q, -32768.0, 32767.0);
    return saturate16(convertF64(q));
}

}  // namespace

qvxtest::TypedResult<int32_t> divRowS32ScaledModel(const std::vector<int32_t>& dv,
                                                   const std::vector<int32_t>& nv, uintptr_t dst,
                                                   int32_t sf) {
    const int len = int(dv.size());
    qvxtest::TypedResult<int32_t> r{std::vector<int32_t>(dv.size()), 0};
    const Pieces p = piecesOf(dst, 4, len);
    int i = 0;
    if (p.alignment) r.quotients[0] = oneS32(dv[0], nv[0], sf, r.result), i = 1;
    for (int b = 0; b < p.blocks; ++b, i += 8) {
        bool zero = false, minusOne = false;
        for (int k = i; k < i + 8; ++k) zero |= dv[size_t(k)] == 0, minusOne |= dv[size_t(k)] == -1;
        for (int k = i; k < i + 8; ++k) {
            const int32_t d = dv[size_t(k)], n = nv[size_t(k)];
            if (zero) {
                r.quotients[size_t(k)] = oneS32(d, n, sf, r.result);
                continue;
            }
            double q = double(n) / std::ldexp(double(d), sf);
            // Caps INT32_MIN / -1 at INT32_MAX, in agreement with oneS32; the other lanes cannot
            // exceed the cap.
            if (sf == 0 && minusOne) q = q < 2147483647.0 ? q : 2147483647.0;
            if (sf < 0) q = clamp(q, -2147483648.0, 2147483647.0);
            r.quotients[size_t(k)] = convertF64(q);
        }
    }
    for (; i < len; ++i)
        r.quotients[size_t(i)] = oneS32(dv[size_t(i)], nv[size_t(i)], sf, r.result);
    return r;
}

qvxtest::TypedResult<int16_t> divRowS32ByS16ScaledModel(const std::vector<int16_t>& dv,
                                                        const std::vector<int32_t>& nv,
                                                        uintptr_t dst, int32_t sf) {
    const int len = int(dv.size());
    qvxtest::TypedResult<int16_t> r{std::vector<int16_t>(dv.size()), 0};
    const double S = std::ldexp(1.0, -sf);
    const Pieces p = piecesOf(dst, 2, len);
    int i = 0;
    if (p.alignment) r.quotients[0] = oneS16(dv[0], nv[0], sf, r.result), i = 1;
    for (int b = 0; b < p.blocks; ++b, i += 8) {
        const int16_t* w = &dv[size_t(i)];
        const int32_t* n = &nv[size_t(i)];
        int16_t* q = &r.quotients[size_t(i)];
        bool sent = false;
        // With sf 0, a divisor of -1 also sends the block to oneS16, which negates with
        // saturation.
        for (int k = 0; k < 8; ++k) sent |= w[k] == 0 || (sf == 0 && w[k] == -1);
        if (sent) {
            for (int k = 0; k < 8; ++k) q[k] = oneS16(w[k], n[k], sf, r.result);
            continue;
        }
        static const int kPairs[4][2] = {{0, 2}, {4, 6}, {1, 3}, {5, 7}};
        for (const auto& pair : kPairs) {
            const int a = pair[0], b2 = pair[1];
            // One division yields both scaled reciprocals. For divisors 2 and 5 with S = 1, R =
            // 0.1, giving 5 * R = 0.5 and 2 * R = 0.2. These are rounded, so a quotient may differ
            // from the direct division in oneS16, and the cut of the row matters.
            const double R = S / (double(w[a]) * double(w[b2]));
            const double recip[2] = {double(w[b2]) * R, double(w[a]) * R};
            const int idx[2] = {a, b2};
            for (int j = 0; j < 2; ++j) {
                double qk = double(n[idx[j]]) * recip[j];
                if (sf <= 0) qk = clamp(qk, -32768.0, 32767.0);
                q[idx[j]] = saturate16(convertF64(qk));
            }
        }
    }
    for (; i < len; ++i)
        r.quotients[size_t(i)] = oneS16(dv[size_t(i)], nv[size_t(i)], sf, r.result);
    return r;
}

}  // namespace qvxmodel
