// The four-lane step of the SSE reciprocal kernels: the reciprocal formula
// and the per-element way around zero divisors. Included only by files that
// are compiled for the SSE set; everything here has internal linkage, so
// each of those files keeps its own copy and nothing leaks to other paths.
#ifndef QVX_DIV_RCP_QUAD_SSE_H
#define QVX_DIV_RCP_QUAD_SSE_H

#include <stdint.h>
#include <xmmintrin.h>

#include "div/lane_formulas.h"
#include "div/sse_ops.h"

namespace qvx {
namespace {  // NOLINT: internal linkage is the point of this header

// The reciprocal formula with the instruction's reciprocal.
inline __m128 rcpFormula(__m128 d, __m128 n) {
    return rcpFormula<SseLanes>(d, n, HardwareRcp{}, 0);
}

inline __m128 divideLanesRcpWay(__m128 d, __m128 n, int32_t& zeroFlag) {
    return rcpLanesWay<SseLanes, SseOne>(d, n, zeroFlag);
}

inline bool anyZero(__m128 d) { return _mm_movemask_ps(_mm_cmpeq_ps(d, _mm_setzero_ps())) != 0; }

// One group: the formula, or the per-element way for all four lanes when
// any divisor lane is zero. Filler lanes hold 1.0 and never count as zero.
inline __m128 divQuadRcp(__m128 d, __m128 n, int32_t& zeroFlag) {
    if (anyZero(d)) return divideLanesRcpWay(d, n, zeroFlag);
    return rcpFormula(d, n);
}

// Rows are read and written only through these, so a row may start at any
// byte address. Groups of 1 and 2 touch only their own elements; their
// other lanes hold 1.0. One and two elements go straight between memory
// and register (MOVSS, MOVLPS): assembling the vector in a stack buffer
// costs dozens of instructions and a failed store-to-load forwarding.
inline __m128 loadPartial(const float* p, int count) {
    const __m128 ones = _mm_set1_ps(1.0f);
    if (count == 1) {
        float x;
        __builtin_memcpy(&x, p, sizeof x);
        return _mm_move_ss(ones, _mm_set_ss(x));
    }
    if (count == 2) {
        alignas(8) float v[2];
        __builtin_memcpy(v, p, sizeof v);
        return _mm_loadl_pi(ones, reinterpret_cast<const __m64*>(v));
    }
    float v[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    __builtin_memcpy(v, p, sizeof(float) * unsigned(count));
    return _mm_loadu_ps(v);
}
inline void storePartial(float* p, __m128 q, int count) {
    if (count == 1) {
        const float x = _mm_cvtss_f32(q);
        __builtin_memcpy(p, &x, sizeof x);
        return;
    }
    if (count == 2) {
        alignas(8) float v[2];
        _mm_storel_pi(reinterpret_cast<__m64*>(v), q);
        __builtin_memcpy(p, v, sizeof v);
        return;
    }
    float v[4];
    _mm_storeu_ps(v, q);
    __builtin_memcpy(p, v, sizeof(float) * unsigned(count));
}

}  // namespace
}  // namespace qvx

#endif
