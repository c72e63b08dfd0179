// divRowF64 and divRowComplexF64: double-precision row division with one
// shared reciprocal per group. Compiled for SSE2; no code path calls them.
//
// A block (8 reals or 4 complex numbers) is two groups; each group forms the
// product of its divisors (or of their norms), divides 1.0 by it once and
// recovers every element's reciprocal by multiplying with the other factors.
// The quotients are not correctly rounded. A block whose group products are
// not both finite normal numbers is divided element by element instead.
//
// Rows may start at any byte address: every load and store moves a single
// double through memcpy. A block reads all its elements before it stores,
// so dst may be either source row.
#include <emmintrin.h>
#include <stdint.h>

#include <qvx/kernels_f64_s32.h>

namespace {

using Bytes = const unsigned char*;

inline double load1(Bytes p) {
    double v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void store1(unsigned char* p, double v) { __builtin_memcpy(p, &v, sizeof v); }
// Lane 0 to p, lane 1 to p + step.
inline void store2(unsigned char* p, long step, __m128d v) {
    store1(p, _mm_cvtsd_f64(v));
    store1(p + step, _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)));
}
// (p[0], p[step]) as one vector.
inline __m128d load2(Bytes p, long step) { return _mm_set_pd(load1(p + step), load1(p)); }

inline double doubleFromBits(uint64_t bits) {
    double d;
    __builtin_memcpy(&d, &bits, sizeof d);
    return d;
}
inline uint64_t bitsOf(double d) {
    uint64_t u;
    __builtin_memcpy(&u, &d, sizeof u);
    return u;
}

// Multiplication and addition with the first operand pinned as the first
// source operand: where both are NaNs that one's NaN is the result, and the
// compiler would otherwise be free to swap them.
inline __m128d mulPd(__m128d a, __m128d b) {
    __asm__("mulpd %1, %0" : "+x"(a) : "x"(b));
    return a;
}
inline __m128d addPd(__m128d a, __m128d b) {
    __asm__("addpd %1, %0" : "+x"(a) : "x"(b));
    return a;
}
inline double mulSd(double a, double b) {
    __m128d x = _mm_set_sd(a);
    __asm__("mulsd %1, %0" : "+x"(x) : "x"(_mm_set_sd(b)));
    return _mm_cvtsd_f64(x);
}
inline double addSd(double a, double b) {
    __m128d x = _mm_set_sd(a);
    __asm__("addsd %1, %0" : "+x"(x) : "x"(_mm_set_sd(b)));
    return _mm_cvtsd_f64(x);
}
inline double subSd(double a, double b) {
    return _mm_cvtsd_f64(_mm_sub_sd(_mm_set_sd(a), _mm_set_sd(b)));
}

constexpr uint64_t kDefaultNan = 0xFFF8000000000000ull;
constexpr uint64_t kInfinity = 0x7FF0000000000000ull;
constexpr uint64_t kSignBit = 0x8000000000000000ull;

// Both group products (lanes 0 and 1) are finite normal numbers: their upper
// words lie in [0x00100000, 0x7FEFFFFF] as signed integers. Adding
// 0x7FF00000 moves that range to the bottom of the signed range, so one
// packed comparison tests both bounds of both products.
inline bool bothNormal(__m128d products) {
    const __m128i biased = _mm_add_epi32(_mm_castpd_si128(products), _mm_set1_epi32(0x7FF00000));
    const __m128i pass = _mm_cmpgt_epi32(_mm_set1_epi32(-0x200000), biased);
    return (_mm_movemask_ps(_mm_castsi128_ps(pass)) & 0xA) == 0xA;
}

// A fallback's tests and division as instructions of their own: which
// operands it compares decides the flags it raises (a denormal operand
// raises the denormal flag), and without the strict mode the compiler may
// merge the tests, compare the dividend where the formula does not, or
// divide before the test that excludes a zero divisor. The zero is a
// memory operand, so the blocks' code keeps its registers.
constexpr double kZero = 0.0;
struct ZeroTest {
    bool equal, unordered;  // equal counts an unordered (NaN) operand too
};
inline ZeroTest compareWithZero(double a) {
    ZeroTest t;
    __asm__("ucomisd %2, %3" : "=@ccz"(t.equal), "=@ccp"(t.unordered) : "m"(kZero), "x"(a));
    return t;
}
inline double divSd(double a, double b) {
    __asm__("divsd %1, %0" : "+x"(a) : "x"(b));
    return a;
}

// n / d by true division, or the fixed value for a zero or NaN divisor
// (then the flag is set). The sign of a zero divisor is not used.
inline double divideOneReal(double d, double n, int32_t& zeroFlag) {
    const ZeroTest dz = compareWithZero(d);
    if (!dz.equal) return divSd(n, d);
    zeroFlag = 1;
    if (dz.unordered || compareWithZero(n).equal) return doubleFromBits(kDefaultNan);
    return doubleFromBits((bitsOf(n) & kSignBit) | kInfinity);
}

// One complex quotient from the divisor (c, d), its norm s and the dividend
// (a, b), with inv = 1/s shared or not.
struct Complex {
    double re, im;
};
inline Complex complexQuotient(double c, double d, double a, double b, double inv) {
    const double x = mulSd(a, c), y = mulSd(a, d);
    const double re = addSd(mulSd(d, b), x);
    const double im = subSd(mulSd(c, b), y);
    return {mulSd(re, inv), mulSd(im, inv)};
}

inline Complex divideOneComplex(double c, double d, double a, double b, double s,
                                int32_t& zeroFlag) {
    const ZeroTest sz = compareWithZero(s);
    if (sz.equal) {
        if (!sz.unordered) zeroFlag = 1;
        const double nan = doubleFromBits(kDefaultNan);
        return {nan, nan};
    }
    return complexQuotient(c, d, a, b, divSd(1.0, s));
}

inline double normOf(double c, double d) { return addSd(mulSd(c, c), mulSd(d, d)); }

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
        // Lanes hold the two groups side by side: (d0, d2) etc. for the
        // first group's pairs and (d4, d6) etc. for the second's.
        const __m128d d02 = load2(pd, 16), d13 = load2(pd + 8, 16);
        const __m128d d46 = load2(pd + 32, 16), d57 = load2(pd + 40, 16);
        const __m128d p0123 = mulPd(d02, d13);  // p01, p23
        const __m128d p4567 = mulPd(d46, d57);  // p45, p67
        const __m128d p0145 = _mm_unpacklo_pd(p0123, p4567);
        const __m128d p2367 = _mm_unpackhi_pd(p0123, p4567);
        const __m128d P = mulPd(p0145, p2367);  // P1, P2

        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
        if (bothNormal(_mm_and_pd(P, magnitude))) {
            const __m128d R = _mm_div_pd(_mm_set1_pd(1.0), P);  // R1, R2
            const __m128d u2367 = mulPd(p2367, R);              // u23, u67
            const __m128d u0145 = mulPd(p0145, R);              // u01, u45
            // rk from the products of the other three divisors of its group.
            const __m128d d10 = _mm_shuffle_pd(d13, d02, 0);  // d1, d0
            const __m128d d32 = _mm_shuffle_pd(d13, d02, 3);  // d3, d2
            const __m128d d54 = _mm_shuffle_pd(d57, d46, 0);  // d5, d4
            const __m128d d76 = _mm_shuffle_pd(d57, d46, 3);  // d7, d6
            const __m128d r01 = mulPd(_mm_unpacklo_pd(u2367, u2367), d10);
            const __m128d r23 = mulPd(_mm_unpacklo_pd(u0145, u0145), d32);
            const __m128d r45 = mulPd(_mm_unpackhi_pd(u2367, u2367), d54);
            const __m128d r67 = mulPd(_mm_unpackhi_pd(u0145, u0145), d76);
            const __m128d q01 = mulPd(r01, load2(pn, 8));
            const __m128d q23 = mulPd(r23, load2(pn + 16, 8));
            const __m128d q45 = mulPd(r45, load2(pn + 32, 8));
            const __m128d q67 = mulPd(r67, load2(pn + 48, 8));
            store2(pq, 8, q01);
            store2(pq + 16, 8, q23);
            store2(pq + 32, 8, q45);
            store2(pq + 48, 8, q67);
        } else {
            double d[8], n[8];
            __builtin_memcpy(d, pd, sizeof d);
            __builtin_memcpy(n, pn, sizeof n);
            for (int k = 0; k < 8; ++k) store1(pq + 8 * k, divideOneReal(d[k], n[k], zeroFlag));
        }
    }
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
        // Lanes are elements: (0, 1) for the first group, (2, 3) for the
        // second; real and imaginary parts in separate vectors.
        const __m128d c01 = load2(pd, 16), d01 = load2(pd + 8, 16);
        const __m128d c23 = load2(pd + 32, 16), d23 = load2(pd + 40, 16);
        const __m128d s01 = addPd(mulPd(c01, c01), mulPd(d01, d01));
        const __m128d s23 = addPd(mulPd(c23, c23), mulPd(d23, d23));
        const __m128d s02 = _mm_unpacklo_pd(s01, s23);
        const __m128d s13 = _mm_unpackhi_pd(s01, s23);
        const __m128d P = mulPd(s02, s13);  // P1, P2

        if (bothNormal(P)) {
            const __m128d R = _mm_div_pd(_mm_set1_pd(1.0), P);  // R1, R2
            const __m128d inv02 = mulPd(s13, R);                // s1 R1, s3 R2
            const __m128d inv13 = mulPd(R, s02);                // R1 s0, R2 s2
            const __m128d inv01 = _mm_unpacklo_pd(inv02, inv13);
            const __m128d inv23 = _mm_unpackhi_pd(inv02, inv13);
            const __m128d a01 = load2(pn, 16), b01 = load2(pn + 8, 16);
            const __m128d a23 = load2(pn + 32, 16), b23 = load2(pn + 40, 16);

            const __m128d x01 = mulPd(a01, c01), y01 = mulPd(a01, d01);
            const __m128d x23 = mulPd(a23, c23), y23 = mulPd(a23, d23);
            const __m128d re01 = addPd(mulPd(d01, b01), x01);
            const __m128d re23 = addPd(mulPd(d23, b23), x23);
            const __m128d im01 = _mm_sub_pd(mulPd(c01, b01), y01);
            const __m128d im23 = _mm_sub_pd(mulPd(c23, b23), y23);
            store2(pq, 16, mulPd(re01, inv01));
            store2(pq + 8, 16, mulPd(im01, inv01));
            store2(pq + 32, 16, mulPd(re23, inv23));
            store2(pq + 40, 16, mulPd(im23, inv23));
        } else {
            double v[8], n[8], s[4];
            __builtin_memcpy(v, pd, sizeof v);
            __builtin_memcpy(n, pn, sizeof n);
            _mm_storeu_pd(s, s01);
            _mm_storeu_pd(s + 2, s23);
            for (int k = 0; k < 4; ++k)
                storeComplex(pq + 16 * k, divideOneComplex(v[2 * k], v[2 * k + 1], n[2 * k],
                                                           n[2 * k + 1], s[k], zeroFlag));
        }
    }
    for (; left > 0; pd += 16, pn += 16, pq += 16, --left) {
        const double c = load1(pd), d = load1(pd + 8);
        storeComplex(pq, divideOneComplex(c, d, load1(pn), load1(pn + 8), normOf(c, d), zeroFlag));
    }
    return zeroFlag;
}
