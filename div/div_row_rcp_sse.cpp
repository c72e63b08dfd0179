// divRowRcp, the row kernel of the base, sse2 and sse41 paths. Compiled for
// SSE alone.
//
// Quotients come from the approximate reciprocal refined to second order;
// only a group or block that holds a zero divisor is divided element by
// element. Which elements form a group depends on the rows' alignment, so
// the grouping below is part of the result.
#include "div/rcp_quad_sse.h"
#include "div/row_kernels.h"

namespace qvx {
namespace {

template <int Count>
inline void group(const float* d, const float* n, float* q, int32_t& zeroFlag) {
    storePartial(q, divQuadRcp(loadPartial(d, Count), loadPartial(n, Count), zeroFlag), Count);
}

template <bool AlignedLoads, bool AlignedStores>
inline void group4(const float* d, const float* n, float* q, int32_t& zeroFlag) {
    store4<AlignedStores>(q, divQuadRcp(load4<AlignedLoads>(d), load4<AlignedLoads>(n), zeroFlag));
}

// Groups of 4, 2 and 1 for what is left; stores of 4 aligned or not.
template <bool AlignedLoads, bool AlignedStores>
inline void finishRow(const float* d, const float* n, float* q, int32_t left, int32_t& zeroFlag) {
    if (left >= 4) {
        group4<AlignedLoads, AlignedStores>(d, n, q, zeroFlag);
        d += 4, n += 4, q += 4, left -= 4;
    }
    if (left >= 2) {
        group<2>(d, n, q, zeroFlag);
        d += 2, n += 2, q += 2, left -= 2;
    }
    if (left >= 1) group<1>(d, n, q, zeroFlag);
}

// Blocks of 8 as two independent chains with one zero test; the
// destination is at a 16-byte boundary.
template <bool AlignedLoads>
void blocksAndTail(const float* d, const float* n, float* q, int32_t left, int32_t& zeroFlag) {
    for (; left >= 8; d += 8, n += 8, q += 8, left -= 8) {
        const __m128 d0 = load4<AlignedLoads>(d), d1 = load4<AlignedLoads>(d + 4);
        const __m128 n0 = load4<AlignedLoads>(n), n1 = load4<AlignedLoads>(n + 4);
        const __m128 zero = _mm_setzero_ps();
        const __m128 zeros = _mm_or_ps(_mm_cmpeq_ps(d0, zero), _mm_cmpeq_ps(d1, zero));
        __m128 q0, q1;
        if (_mm_movemask_ps(zeros) == 0) {
            q0 = rcpFormula(d0, n0);
            q1 = rcpFormula(d1, n1);
        } else {
            q0 = divideLanesRcpWay(d0, n0, zeroFlag);
            q1 = divideLanesRcpWay(d1, n1, zeroFlag);
        }
        _mm_store_ps(q, q0);
        _mm_store_ps(q + 4, q1);
    }
    finishRow<AlignedLoads, true>(d, n, q, left, zeroFlag);
}

}  // namespace

int32_t divRowRcp(const float* divisor, const float* dividend, float* dst, int32_t len) {
    int32_t zeroFlag = 0;
    const float* d = divisor;
    const float* n = dividend;
    float* q = dst;
    int32_t left = len;

    // A row off element alignment gets plain groups of 4 and no blocks.
    if (((addressOf(d) | addressOf(n) | addressOf(q)) & 3) != 0) {
        for (; left >= 4; d += 4, n += 4, q += 4, left -= 4)
            group4<false, false>(d, n, q, zeroFlag);
        finishRow<false, false>(d, n, q, left, zeroFlag);
        return zeroFlag;
    }

    // Prologue: at most 3 elements bring the destination to 16 bytes.
    const uintptr_t dstMod16 = addressOf(q) & 15;
    if (dstMod16 == 4 || dstMod16 == 12) {
        group<1>(d, n, q, zeroFlag);
        if (--left == 0) return zeroFlag;
        ++d, ++n, ++q;
    }
    if ((addressOf(q) & 15) == 8) {
        if (left < 2) {
            group<1>(d, n, q, zeroFlag);
            return zeroFlag;
        }
        group<2>(d, n, q, zeroFlag);
        if ((left -= 2) == 0) return zeroFlag;
        d += 2, n += 2, q += 2;
    }

    if (((addressOf(d) | addressOf(n)) & 15) == 0)
        blocksAndTail<true>(d, n, q, left, zeroFlag);
    else
        blocksAndTail<false>(d, n, q, left, zeroFlag);
    return zeroFlag;
}

}  // namespace qvx
