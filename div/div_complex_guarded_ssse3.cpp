// divRowComplexGuarded: complex quotients (P + Q i) / N with N = c*c + d*d,
// P = a*c + b*d, Q = b*c - a*d, for divisor c + d i and dividend a + b i.
// Compiled for SSSE3.
//
// The row's edges and every block of 8 whose norms include a zero, a
// denormal or a negative NaN divide by N exactly; the other blocks use the
// approximate reciprocal of N refined by one Newton step. MXCSR is read at
// entry so that the invalid flag raised by the zero-norm handling can be
// put back at exit.
#include <emmintrin.h>
#include <tmmintrin.h>

#include <qvx/kernels_f32.h>

#include "div/sse_ops.h"

namespace qvx {
namespace {

inline __m128 splat(uint32_t bits) { return _mm_castsi128_ps(_mm_set1_epi32(int(bits))); }

// The norms with zero lanes replaced, hidden from clang's optimizer: its
// kernels are built without the strict mode, and it then turns
// 1 / (zero ? nan : norm) into zero ? 1 / nan : 1 / norm, raising
// divide-by-zero for a norm the formula never divides by. GCC keeps the
// select before the division and its code stays as it was.
inline __m128 opaque(__m128 v) {
#if defined(__clang__)
    __asm__("" : "+x"(v));
#endif
    return v;
}

constexpr uint32_t kZeroNormNan = 0x7FBFFFFF;

// Four complex elements as four real and four imaginary parts; lo holds
// elements 0 and 1, hi elements 2 and 3, each (re, im).
struct Quad {
    __m128 re, im;
};
inline Quad split(__m128 lo, __m128 hi) {
    return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)),
            _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
}
template <bool Aligned>
inline void storeQuad(float* q, Quad v) {
    const __m128 lo = _mm_unpacklo_ps(v.re, v.im), hi = _mm_unpackhi_ps(v.re, v.im);
    if (Aligned) {
        _mm_store_ps(q, lo);
        _mm_store_ps(q + 4, hi);
    } else {
        _mm_storeu_ps(q, lo);
        _mm_storeu_ps(q + 4, hi);
    }
}
template <bool Aligned>
inline __m128 load(const float* p) {
    return Aligned ? _mm_load_ps(p) : _mm_loadu_ps(p);
}

// One element with scalar operations. A zero or NaN norm (an unordered
// comparison counts as equal) gives the zero-norm NaN in both parts.
inline void divComplexOne(const float* dv, const float* nv, float* q, int32_t& flag) {
    float e[4];
    __builtin_memcpy(e, dv, 8);
    __builtin_memcpy(e + 2, nv, 8);
    const float c = e[0], d = e[1], a = e[2], b = e[3];
    const float norm = addSs(mulSs(c, c), mulSs(d, d));
    const float p = addSs(mulSs(a, c), mulSs(b, d));
    const float qq = mulSs(c, b) - mulSs(d, a);
    bool equalOrUnordered;
    __asm__("ucomiss %1, %2" : "=@ccz"(equalOrUnordered) : "x"(0.0f), "x"(norm));
    float out[2];
    if (equalOrUnordered) {
        out[0] = out[1] = floatFromBits(kZeroNormNan);
        flag = 1;
    } else {
        const float inv = _mm_cvtss_f32(_mm_div_ss(_mm_set_ss(1.0f), _mm_set_ss(norm)));
        out[0] = mulSs(p, inv);
        out[1] = mulSs(qq, inv);
    }
    __builtin_memcpy(q, out, 8);
}

// Four elements with packed operations and an exact reciprocal. Zero norms
// are replaced by a signalling NaN, so their quotients are NaNs without a
// division by zero (the division raises the invalid flag instead).
inline Quad divComplexQuad(Quad dv, Quad nv, int32_t& flag) {
    const __m128 c = dv.re, d = dv.im, a = nv.re, b = nv.im;
    __m128 norm = addPs(mulPs(c, c), mulPs(d, d));
    const __m128 p = addPs(mulPs(a, c), mulPs(b, d));
    const __m128 qq = _mm_sub_ps(mulPs(c, b), mulPs(d, a));
    const __m128 zero = _mm_cmpeq_ps(norm, _mm_setzero_ps());
    flag |= _mm_movemask_ps(zero);
    norm = opaque(_mm_or_ps(_mm_and_ps(zero, splat(kZeroNormNan)), _mm_andnot_ps(zero, norm)));
    const __m128 inv = _mm_div_ps(splat(0x3F800000), norm);
    return {mulPs(p, inv), mulPs(qq, inv)};
}

// Exact reciprocals of one vector of a block's norms; zero lanes become
// NaNs as in divComplexQuad.
inline __m128 invNormExact(__m128 norm, int32_t& flag) {
    const __m128 zero = _mm_cmpeq_ps(norm, _mm_setzero_ps());
    flag |= _mm_movemask_ps(zero);
    norm = opaque(_mm_or_ps(norm, _mm_and_ps(zero, splat(kZeroNormNan))));
    return _mm_div_ps(splat(0x3F800000), norm);
}

// One Newton step on the approximate reciprocal: r * (2 - N*r), formed as
// (N*r - 2) * -r.
inline __m128 invNormFast(__m128 norm) {
    const __m128 r = _mm_rcp_ps(norm);
    __m128 t = mulPs(norm, r);
    t = subPs(t, splat(0x40000000));
    return mulPs(t, _mm_xor_ps(r, splat(0x80000000)));
}

template <bool AlignedLoads, bool AlignedStores>
int32_t blocks(const float*& dv, const float*& nv, float*& q, int32_t left, int32_t& flag) {
    for (; left >= 8; dv += 16, nv += 16, q += 16, left -= 8) {
        const Quad d0 = split(load<AlignedLoads>(dv), load<AlignedLoads>(dv + 4));
        const Quad d1 = split(load<AlignedLoads>(dv + 8), load<AlignedLoads>(dv + 12));
        const Quad n0 = split(load<AlignedLoads>(nv), load<AlignedLoads>(nv + 4));
        const Quad n1 = split(load<AlignedLoads>(nv + 8), load<AlignedLoads>(nv + 12));
        // c = d.re, d = d.im, a = n.re, b = n.im
        const __m128 norm0 = addPs(mulPs(d0.re, d0.re), mulPs(d0.im, d0.im));
        const __m128 norm1 = addPs(mulPs(d1.re, d1.re), mulPs(d1.im, d1.im));
        const __m128 p0 = addPs(mulPs(n0.re, d0.re), mulPs(n0.im, d0.im));
        const __m128 p1 = addPs(mulPs(n1.re, d1.re), mulPs(n1.im, d1.im));
        const __m128 q0 = _mm_sub_ps(mulPs(n0.im, d0.re), mulPs(n0.re, d0.im));
        const __m128 q1 = _mm_sub_ps(mulPs(n1.im, d1.re), mulPs(n1.re, d1.im));

        // Patterns compared as signed integers: below the threshold are
        // zeros, denormals and NaNs with the sign bit set.
        const __m128i threshold = _mm_set1_epi32(0x00800000);
        const __m128i low = _mm_or_si128(_mm_cmplt_epi32(_mm_castps_si128(norm0), threshold),
                                         _mm_cmplt_epi32(_mm_castps_si128(norm1), threshold));
        __m128 inv0, inv1;
        if (_mm_movemask_epi8(low) == 0) {
            inv0 = invNormFast(norm0);
            inv1 = invNormFast(norm1);
        } else {
            inv0 = invNormExact(norm0, flag);
            inv1 = invNormExact(norm1, flag);
        }
        storeQuad<AlignedStores>(q, {mulPs(p0, inv0), mulPs(q0, inv0)});
        storeQuad<AlignedStores>(q + 8, {mulPs(p1, inv1), mulPs(q1, inv1)});
    }
    return left;
}

int32_t divComplexRow(const float* dv, const float* nv, float* q, int32_t left) {
    const uint32_t entryCsr = readMxcsr();
    int32_t flag = 0;

    if (addressOf(q) & 8) {
        divComplexOne(dv, nv, q, flag);
        dv += 2, nv += 2, q += 2, --left;
    }
    if (left >= 8) {
        if ((addressOf(q) & 15) != 0)
            left = blocks<false, false>(dv, nv, q, left, flag);
        else if (((addressOf(dv) | addressOf(nv)) & 15) != 0)
            left = blocks<false, true>(dv, nv, q, left, flag);
        else
            left = blocks<true, true>(dv, nv, q, left, flag);
    }
    if (left >= 4) {
        const Quad v = divComplexQuad(split(_mm_loadu_ps(dv), _mm_loadu_ps(dv + 4)),
                                      split(_mm_loadu_ps(nv), _mm_loadu_ps(nv + 4)), flag);
        storeQuad<false>(q, v);
        dv += 8, nv += 8, q += 8, left -= 4;
    }
    if (left >= 2) {
        // The pair twice over, (e0, e1, e0, e1); only the first two stored.
        const __m128 d = _mm_loadu_ps(dv), n = _mm_loadu_ps(nv);
        const Quad v = divComplexQuad(split(d, d), split(n, n), flag);
        _mm_storeu_ps(q, _mm_unpacklo_ps(v.re, v.im));
        dv += 4, nv += 4, q += 4, left -= 2;
    }
    if (left >= 1) divComplexOne(dv, nv, q, flag);

    // Put back the invalid flag that the zero-norm handling raised; every
    // other bit stays as it now stands.
    if (flag != 0 && (entryCsr & 1u) == 0) {
        const uint32_t exitCsr = readMxcsr();
        if (exitCsr & 1u) writeMxcsr(exitCsr & ~1u);
    }
    return flag;
}

}  // namespace
}  // namespace qvx

extern "C" int32_t divRowComplexGuarded(const QvxComplexF32* divisor, const QvxComplexF32* dividend,
                                        QvxComplexF32* dst, int32_t len) {
    if (len < 1) return 0;  // the prologue would store before testing the count
    return qvx::divComplexRow(reinterpret_cast<const float*>(divisor),
                              reinterpret_cast<const float*>(dividend),
                              reinterpret_cast<float*>(dst), len);
}
