// divRowComplexRcp: complex quotients over the divisor's squared magnitude,
// divided by its approximate reciprocal refined by one Newton step.
// Compiled for SSE alone.
//
// No lane depends on another, so the quotients do not depend on grouping;
// only the result's lane masks do.
#include <xmmintrin.h>

#include <qvx/kernels_f32.h>

#include "div/lane_formulas.h"
#include "div/sse_ops.h"

namespace qvx {
namespace {

using Quad = ComplexLanes<SseLanes>;

// lo holds elements 0 and 1, hi elements 2 and 3, each (re, im).
inline Quad split(__m128 lo, __m128 hi) {
    return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)),
            _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
}

inline void storeQuad(float* q, Quad v, bool aligned) {
    const __m128 lo = _mm_unpacklo_ps(v.re, v.im), hi = _mm_unpackhi_ps(v.re, v.im);
    if (aligned) {
        _mm_store_ps(q, lo);
        _mm_store_ps(q + 4, hi);
    } else {
        _mm_storeu_ps(q, lo);
        _mm_storeu_ps(q + 4, hi);
    }
}

template <bool AlignedLoads, bool AlignedStores>
inline void group4(const float* d, const float* n, float* q, int32_t& result) {
    const Quad a = AlignedLoads ? split(_mm_load_ps(d), _mm_load_ps(d + 4))
                                : split(_mm_loadu_ps(d), _mm_loadu_ps(d + 4));
    const Quad b = AlignedLoads ? split(_mm_load_ps(n), _mm_load_ps(n + 4))
                                : split(_mm_loadu_ps(n), _mm_loadu_ps(n + 4));
    storeQuad(q, complexRcpQuad<SseLanes>(a, b, HardwareRcp{}, result), AlignedStores);
}

// Groups of 1 and 2 touch only their own elements; the other lanes hold
// 2 + 2i, which never counts as a zero divisor.
template <int Count>
inline void group(const float* d, const float* n, float* q, int32_t& result) {
    float dv[8] = {2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f};
    float nv[8] = {2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f};
    __builtin_memcpy(dv, d, 8 * Count);
    __builtin_memcpy(nv, n, 8 * Count);
    const Quad v = complexRcpQuad<SseLanes>(split(_mm_loadu_ps(dv), _mm_loadu_ps(dv + 4)),
                                            split(_mm_loadu_ps(nv), _mm_loadu_ps(nv + 4)),
                                            HardwareRcp{}, result);
    float qv[8];
    storeQuad(qv, v, false);
    __builtin_memcpy(q, qv, 8 * Count);
}

template <bool AlignedLoads, bool AlignedStores>
inline int32_t groupsOf4(const float*& d, const float*& n, float*& q, int32_t left,
                         int32_t& result) {
    for (; left >= 4; d += 8, n += 8, q += 8, left -= 4)
        group4<AlignedLoads, AlignedStores>(d, n, q, result);
    return left;
}

int32_t divComplexRow(const float* d, const float* n, float* q, int32_t left) {
    int32_t result = 0;
    if (addressOf(q) & 8) {
        group<1>(d, n, q, result);
        if (--left == 0) return result;
        d += 2, n += 2, q += 2;
    }
    if ((addressOf(q) & 15) != 0)
        left = groupsOf4<false, false>(d, n, q, left, result);
    else if (((addressOf(d) | addressOf(n)) & 15) != 0)
        left = groupsOf4<false, true>(d, n, q, left, result);
    else
        left = groupsOf4<true, true>(d, n, q, left, result);
    if (left >= 2) {
        group<2>(d, n, q, result);
        d += 4, n += 4, q += 4, left -= 2;
    }
    if (left >= 1) group<1>(d, n, q, result);
    return result;
}

}  // namespace
}  // namespace qvx

extern "C" int32_t divRowComplexRcp(const QvxComplexF32* divisor, const QvxComplexF32* dividend,
                                    QvxComplexF32* dst, int32_t len) {
    if (len < 1) return 0;  // the prologue would store before testing the count
    return qvx::divComplexRow(reinterpret_cast<const float*>(divisor),
                              reinterpret_cast<const float*>(dividend),
                              reinterpret_cast<float*>(dst), len);
}
