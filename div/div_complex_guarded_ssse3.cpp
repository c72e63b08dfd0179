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

#include "div/lane_formulas.h"
#include "div/sse_ops.h"

namespace qvx {
namespace {

// Four complex elements as four real and four imaginary parts; lo holds
// elements 0 and 1, hi elements 2 and 3, each (re, im).
// The divisor of every division hidden from clang's optimizer: its kernels
// are built without the strict mode, and it then turns
// 1 / (zero ? nan : norm) into zero ? 1 / nan : 1 / norm, raising
// divide-by-zero for a norm the formula never divides by. GCC keeps the
// select before the division and its code stays as it was.
struct Lanes : SseLanesIntConst {
    static V div(V a, V b) {
#if defined(__clang__)
        __asm__("" : "+x"(b));
#endif
        return _mm_div_ps(a, b);
    }
};
using Quad = ComplexLanes<Lanes>;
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

template <bool AlignedLoads, bool AlignedStores>
int32_t blocks(const float*& dv, const float*& nv, float*& q, int32_t left, int32_t& flag) {
    for (; left >= 8; dv += 16, nv += 16, q += 16, left -= 8) {
        const Quad d0 = split(load<AlignedLoads>(dv), load<AlignedLoads>(dv + 4));
        const Quad d1 = split(load<AlignedLoads>(dv + 8), load<AlignedLoads>(dv + 12));
        const Quad n0 = split(load<AlignedLoads>(nv), load<AlignedLoads>(nv + 4));
        const Quad n1 = split(load<AlignedLoads>(nv + 8), load<AlignedLoads>(nv + 12));
        const __m128 norm0 = complexNorm<Lanes>(d0), norm1 = complexNorm<Lanes>(d1);
        const __m128 p0 = complexBlockP<Lanes>(d0, n0), p1 = complexBlockP<Lanes>(d1, n1);
        const __m128 q0 = complexBlockQ<Lanes>(d0, n0), q1 = complexBlockQ<Lanes>(d1, n1);

        // Patterns compared as signed integers: below the threshold are
        // zeros, denormals and NaNs with the sign bit set.
        const __m128i threshold = _mm_set1_epi32(0x00800000);
        const __m128i low = _mm_or_si128(_mm_cmplt_epi32(_mm_castps_si128(norm0), threshold),
                                         _mm_cmplt_epi32(_mm_castps_si128(norm1), threshold));
        __m128 inv0, inv1;
        if (_mm_movemask_epi8(low) == 0) {
            inv0 = complexInvNormFast<SseLanesPinnedSub>(norm0, HardwareRcp{});
            inv1 = complexInvNormFast<SseLanesPinnedSub>(norm1, HardwareRcp{});
        } else {
            inv0 = complexInvNormExact<Lanes>(norm0, flag);
            inv1 = complexInvNormExact<Lanes>(norm1, flag);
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
        complexGuardedOne<SseOne>(dv, nv, q, flag);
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
        const Quad v =
            complexGuardedQuad<Lanes>(split(_mm_loadu_ps(dv), _mm_loadu_ps(dv + 4)),
                                      split(_mm_loadu_ps(nv), _mm_loadu_ps(nv + 4)), flag);
        storeQuad<false>(q, v);
        dv += 8, nv += 8, q += 8, left -= 4;
    }
    if (left >= 2) {
        // The pair twice over, (e0, e1, e0, e1); only the first two stored.
        const __m128 d = _mm_loadu_ps(dv), n = _mm_loadu_ps(nv);
        const Quad v = complexGuardedQuad<Lanes>(split(d, d), split(n, n), flag);
        _mm_storeu_ps(q, _mm_unpacklo_ps(v.re, v.im));
        dv += 4, nv += 4, q += 4, left -= 2;
    }
    if (left >= 1) complexGuardedOne<SseOne>(dv, nv, q, flag);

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
