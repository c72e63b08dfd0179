// The row cutting of the SSE reciprocal kernels, divRowRcp and
// divScalarByRowRcp: which elements form each group of 4, 2 and 1 and each
// block of 8, by the rows' alignment. The grouping is part of the result
// (a group with a zero divisor is divided element by element). Internal
// linkage, for files compiled for the SSE set only.
#ifndef QVX_DIV_RCP_ROW_SSE_H
#define QVX_DIV_RCP_ROW_SSE_H

#include <stdint.h>
#include <xmmintrin.h>

#include "div/rcp_quad_sse.h"
#include "div/sse_ops.h"

namespace qvx {
namespace {  // NOLINT: internal linkage is the point of this header

// The dividends N: a row (divRowRcp, const float*), or one value in every
// lane (divScalarByRowRcp, __m128), whose address then plays no part and
// whose filler lanes hold the value.
inline uintptr_t addressOf(__m128) { return 0; }
template <bool Aligned>
inline __m128 dividendFour(const float* n, int k) {
    return load4<Aligned>(n + k);
}
template <bool Aligned>
inline __m128 dividendFour(__m128 v, int) {
    return v;
}
inline __m128 dividendSome(const float* n, int count) { return loadPartial(n, count); }
inline __m128 dividendSome(__m128 v, int) { return v; }
inline const float* skip(const float* n, int32_t k) { return n + k; }
inline __m128 skip(__m128 v, int32_t) { return v; }

template <int Count, class N>
inline void group(const float* d, N n, float* q, int32_t& zeroFlag) {
    storePartial(q, divQuadRcp(loadPartial(d, Count), dividendSome(n, Count), zeroFlag), Count);
}

template <bool AlignedLoads, bool AlignedStores, class N>
inline void group4(const float* d, N n, float* q, int32_t& zeroFlag) {
    store4<AlignedStores>(
        q, divQuadRcp(load4<AlignedLoads>(d), dividendFour<AlignedLoads>(n, 0), zeroFlag));
}

// Groups of 4, 2 and 1 for what is left; stores of 4 aligned or not.
template <bool AlignedLoads, bool AlignedStores, class N>
inline void finishRow(const float* d, N n, float* q, int32_t left, int32_t& zeroFlag) {
    if (left >= 4) {
        group4<AlignedLoads, AlignedStores>(d, n, q, zeroFlag);
        d += 4, n = skip(n, 4), q += 4, left -= 4;
    }
    if (left >= 2) {
        group<2>(d, n, q, zeroFlag);
        d += 2, n = skip(n, 2), q += 2, left -= 2;
    }
    if (left >= 1) group<1>(d, n, q, zeroFlag);
}

// Blocks of 8 as two chains; the destination is at a 16-byte boundary.
// PairedBlocks: one zero test for the block, which is then divided element
// by element; else a block with a zero divisor is redone as two groups of
// 4, each with its own test.
template <bool PairedBlocks, bool AlignedLoads, class N>
void blocksAndTail(const float* d, N n, float* q, int32_t left, int32_t& zeroFlag) {
    for (; left >= 8; d += 8, n = skip(n, 8), q += 8, left -= 8) {
        const __m128 d0 = load4<AlignedLoads>(d), d1 = load4<AlignedLoads>(d + 4);
        const __m128 n0 = dividendFour<AlignedLoads>(n, 0), n1 = dividendFour<AlignedLoads>(n, 4);
        const __m128 zero = _mm_setzero_ps();
        const __m128 zeros = _mm_or_ps(_mm_cmpeq_ps(d0, zero), _mm_cmpeq_ps(d1, zero));
        __m128 q0, q1;
        if (_mm_movemask_ps(zeros) == 0) {
            q0 = rcpFormula(d0, n0);
            q1 = rcpFormula(d1, n1);
        } else if constexpr (PairedBlocks) {
            q0 = divideLanesRcpWay(d0, n0, zeroFlag);
            q1 = divideLanesRcpWay(d1, n1, zeroFlag);
        } else {
            q0 = divQuadRcp(d0, n0, zeroFlag);
            q1 = divQuadRcp(d1, n1, zeroFlag);
        }
        _mm_store_ps(q, q0);
        _mm_store_ps(q + 4, q1);
    }
    finishRow<AlignedLoads, true>(d, n, q, left, zeroFlag);
}

// A row off element alignment gets plain groups of 4 and no blocks; else a
// prologue of at most 3 elements brings the destination to 16 bytes.
template <bool PairedBlocks, class N>
int32_t rcpRow(const float* d, N n, float* q, int32_t left) {
    int32_t zeroFlag = 0;
    if (((addressOf(d) | addressOf(n) | addressOf(q)) & 3) != 0) {
        for (; left >= 4; d += 4, n = skip(n, 4), q += 4, left -= 4)
            group4<false, false>(d, n, q, zeroFlag);
        finishRow<false, false>(d, n, q, left, zeroFlag);
        return zeroFlag;
    }

    const uintptr_t dstMod16 = addressOf(q) & 15;
    if (dstMod16 == 4 || dstMod16 == 12) {
        group<1>(d, n, q, zeroFlag);
        if (--left == 0) return zeroFlag;
        ++d, n = skip(n, 1), ++q;
    }
    if ((addressOf(q) & 15) == 8) {
        if (left < 2) {
            group<1>(d, n, q, zeroFlag);
            return zeroFlag;
        }
        group<2>(d, n, q, zeroFlag);
        if ((left -= 2) == 0) return zeroFlag;
        d += 2, n = skip(n, 2), q += 2;
    }

    if (((addressOf(d) | addressOf(n)) & 15) == 0)
        blocksAndTail<PairedBlocks, true>(d, n, q, left, zeroFlag);
    else
        blocksAndTail<PairedBlocks, false>(d, n, q, left, zeroFlag);
    return zeroFlag;
}

}  // namespace
}  // namespace qvx

#endif
