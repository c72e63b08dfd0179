// divScalarByRowRcp: one value divided by every element of a row. Compiled
// for SSE alone; the four-lane step is the one divRowRcp uses, with the
// value in every dividend lane.
//
// Grouping follows the divisor and destination rows only (the value's
// address plays no part). Blocks of 8 share one zero test, but a block with
// a zero divisor is redone as two groups of 4, each with its own test, so
// the zero test decides per group of 4.
#include <qvx/kernels_f32.h>

#include "div/rcp_quad_sse.h"

namespace qvx {
namespace {

template <int Count>
inline void group(const float* d, __m128 v, float* q, int32_t& zeroFlag) {
    storePartial(q, divQuadRcp(loadPartial(d, Count), v, zeroFlag), Count);
}

template <bool AlignedLoads, bool AlignedStores>
inline void group4(const float* d, __m128 v, float* q, int32_t& zeroFlag) {
    store4<AlignedStores>(q, divQuadRcp(load4<AlignedLoads>(d), v, zeroFlag));
}

template <bool AlignedLoads, bool AlignedStores>
inline void finishRow(const float* d, __m128 v, float* q, int32_t left, int32_t& zeroFlag) {
    if (left >= 4) {
        group4<AlignedLoads, AlignedStores>(d, v, q, zeroFlag);
        d += 4, q += 4, left -= 4;
    }
    if (left >= 2) {
        group<2>(d, v, q, zeroFlag);
        d += 2, q += 2, left -= 2;
    }
    if (left >= 1) group<1>(d, v, q, zeroFlag);
}

// The destination is at a 16-byte boundary.
template <bool AlignedLoads>
void blocksAndTail(const float* d, __m128 v, float* q, int32_t left, int32_t& zeroFlag) {
    for (; left >= 8; d += 8, q += 8, left -= 8) {
        const __m128 d0 = load4<AlignedLoads>(d), d1 = load4<AlignedLoads>(d + 4);
        const __m128 zero = _mm_setzero_ps();
        const __m128 zeros = _mm_or_ps(_mm_cmpeq_ps(d0, zero), _mm_cmpeq_ps(d1, zero));
        __m128 q0, q1;
        if (_mm_movemask_ps(zeros) == 0) {
            q0 = rcpFormula(d0, v);
            q1 = rcpFormula(d1, v);
        } else {
            q0 = divQuadRcp(d0, v, zeroFlag);
            q1 = divQuadRcp(d1, v, zeroFlag);
        }
        _mm_store_ps(q, q0);
        _mm_store_ps(q + 4, q1);
    }
    finishRow<AlignedLoads, true>(d, v, q, left, zeroFlag);
}

int32_t divScalarByRow(const float* divisor, const float* dividend, float* dst, int32_t len) {
    // The value may lie in either row: read it once, before any store.
    float value;
    __builtin_memcpy(&value, dividend, sizeof value);
    const __m128 v = _mm_set1_ps(value);

    int32_t zeroFlag = 0;
    const float* d = divisor;
    float* q = dst;
    int32_t left = len;

    if (((addressOf(d) | addressOf(q)) & 3) != 0) {
        for (; left >= 4; d += 4, q += 4, left -= 4) group4<false, false>(d, v, q, zeroFlag);
        finishRow<false, false>(d, v, q, left, zeroFlag);
        return zeroFlag;
    }

    const uintptr_t dstMod16 = addressOf(q) & 15;
    if (dstMod16 == 4 || dstMod16 == 12) {
        group<1>(d, v, q, zeroFlag);
        if (--left == 0) return zeroFlag;
        ++d, ++q;
    }
    if ((addressOf(q) & 15) == 8) {
        if (left < 2) {
            group<1>(d, v, q, zeroFlag);
            return zeroFlag;
        }
        group<2>(d, v, q, zeroFlag);
        if ((left -= 2) == 0) return zeroFlag;
        d += 2, q += 2;
    }

    if ((addressOf(d) & 15) == 0)
        blocksAndTail<true>(d, v, q, left, zeroFlag);
    else
        blocksAndTail<false>(d, v, q, left, zeroFlag);
    return zeroFlag;
}

}  // namespace
}  // namespace qvx

extern "C" int32_t divScalarByRowRcp(const float* divisor, const float* dividend, float* dst,
                                     int32_t len) {
    if (len < 1) return 0;  // the prologue would store before testing the count
    return qvx::divScalarByRow(divisor, dividend, dst, len);
}
