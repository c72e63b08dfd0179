// divRowGuarded, the row kernel of the ssse3 and ssse3-movbe paths. Compiled
// for SSSE3 and nothing wider.
//
// The row's edges (the elements before the destination reaches 16 bytes and
// those after the last whole block of 16) and every block that holds a zero
// or very small divisor are divided exactly: true division, with fixed
// results for zero divisors. Every other block of 16 uses the approximate
// reciprocal refined to second order, so a row shorter than 16 elements is
// always divided exactly. The invalid and divide-by-zero flags of MXCSR are
// put back as they were at entry; no control bit is ever written.
#include <emmintrin.h>
#include <stdint.h>
#include <xmmintrin.h>

#include "div/row_kernels.h"
#include "div/sse_ops.h"

namespace qvx {
namespace {

constexpr uint32_t kInvalidAndDivZeroFlags = 0x5;  // MXCSR bits 0 and 2
constexpr uint32_t kZeroDivisorNan = 0x7FBFFFFF;
constexpr uint32_t kInfinity = 0x7F800000;
constexpr uint32_t kSignBit = 0x80000000;

// The result for a zero divisor: a NaN of its own for a zero (under
// denormals-are-zero also a denormal) or NaN dividend, else an infinity
// with the dividend's sign. The divisor's sign plays no part.
inline float zeroDivisorResult(float a) {
    const __m128 va = _mm_set_ss(a);
    const __m128 zeroOrNan = _mm_or_ps(_mm_cmpeq_ss(va, _mm_setzero_ps()), _mm_cmpunord_ss(va, va));
    if (_mm_movemask_ps(zeroOrNan) & 1) return floatFromBits(kZeroDivisorNan);
    return floatFromBits(kInfinity | (bitsFromFloat(a) & kSignBit));
}

// The exact rule on four lanes: one packed division when no divisor
// compares equal to zero, else lane by lane, lane 0 first.
inline __m128 divQuadExact(__m128 n, __m128 d, int32_t& zeroFlag) {
    const int zeros = _mm_movemask_ps(_mm_cmpeq_ps(d, _mm_setzero_ps()));
    if (zeros == 0) return _mm_div_ps(n, d);
    zeroFlag = 1;
    float nv[4], dv[4], q[4];
    _mm_storeu_ps(nv, n);
    _mm_storeu_ps(dv, d);
    for (int k = 0; k < 4; ++k)
        q[k] = ((zeros >> k) & 1) ? zeroDivisorResult(nv[k])
                                  : _mm_cvtss_f32(_mm_div_ss(_mm_set_ss(nv[k]), _mm_set_ss(dv[k])));
    return _mm_loadu_ps(q);
}

// One element, copied into all four lanes; only lane 0 is stored.
inline void divideOne(const float* d, const float* n, float* q, int32_t& zeroFlag) {
    float dv, nv;
    __builtin_memcpy(&dv, d, sizeof dv);
    __builtin_memcpy(&nv, n, sizeof nv);
    const float r = _mm_cvtss_f32(divQuadExact(_mm_set1_ps(nv), _mm_set1_ps(dv), zeroFlag));
    __builtin_memcpy(q, &r, sizeof r);
}

// Two elements as lanes (x0, x1, x0, x1); only lanes 0 and 1 are stored.
inline void dividePair(const float* d, const float* n, float* q, int32_t& zeroFlag) {
    long long dv, nv;
    __builtin_memcpy(&dv, d, sizeof dv);
    __builtin_memcpy(&nv, n, sizeof nv);
    const __m128 r = divQuadExact(_mm_castsi128_ps(_mm_set1_epi64x(nv)),
                                  _mm_castsi128_ps(_mm_set1_epi64x(dv)), zeroFlag);
    float out[4];
    _mm_storeu_ps(out, r);
    __builtin_memcpy(q, out, 2 * sizeof(float));
}

// Blocks of 16 while at least 16 elements remain; the pointers and the
// count move past them.
template <bool AlignedDivisor, bool AlignedDividend, bool AlignedStores>
void divideBlocks(const float*& d, const float*& n, float*& q, int32_t& left, int32_t& zeroFlag) {
    const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF);
    const __m128i smallest = _mm_set1_epi32(0x00800000);
    const __m128 one = _mm_set1_ps(1.0f);
    // One index for the three rows keeps the loop control to three
    // instructions.
    const intptr_t end = intptr_t(left / 16) * 16;
    for (intptr_t i = 0; i < end; i += 16) {
        const __m128 d0 = load4<AlignedDivisor>(d + i), d1 = load4<AlignedDivisor>(d + i + 4);
        const __m128 d2 = load4<AlignedDivisor>(d + i + 8), d3 = load4<AlignedDivisor>(d + i + 12);

        // Fast block: every divisor pattern, sign cleared, above 2^-126 as a
        // signed integer (normal above the smallest normal, infinite, NaN).
        // Patterns only, so denormals-are-zero has no say; one mask, one branch.
        const __m128i big0 =
            _mm_cmpgt_epi32(_mm_and_si128(_mm_castps_si128(d0), magnitude), smallest);
        const __m128i big1 =
            _mm_cmpgt_epi32(_mm_and_si128(_mm_castps_si128(d1), magnitude), smallest);
        const __m128i big2 =
            _mm_cmpgt_epi32(_mm_and_si128(_mm_castps_si128(d2), magnitude), smallest);
        const __m128i big3 =
            _mm_cmpgt_epi32(_mm_and_si128(_mm_castps_si128(d3), magnitude), smallest);
        const __m128i allBig = _mm_and_si128(_mm_and_si128(big0, big1), _mm_and_si128(big2, big3));

        // The dividends are read once the test is done, which spares
        // registers; every read of the block still precedes its stores.
        __m128 q0, q1, q2, q3;
        if (_mm_movemask_ps(_mm_castsi128_ps(allBig)) == 0xF) {
            // q * (1 - e + e^2) with e = b*r - 1, each step for all four
            // vectors before the next; the order of the steps and of their
            // operands fixes the results under directed rounding and for NaNs.
            const __m128 r0 = _mm_rcp_ps(d0), r1 = _mm_rcp_ps(d1);
            const __m128 r2 = _mm_rcp_ps(d2), r3 = _mm_rcp_ps(d3);
            const __m128 p0 = mulPs(d0, r0), p1 = mulPs(d1, r1);
            const __m128 p2 = mulPs(d2, r2), p3 = mulPs(d3, r3);
            const __m128 f0 = mulPsLoad<AlignedDividend>(r0, n + i);
            const __m128 f1 = mulPsLoad<AlignedDividend>(r1, n + i + 4);
            const __m128 f2 = mulPsLoad<AlignedDividend>(r2, n + i + 8);
            const __m128 f3 = mulPsLoad<AlignedDividend>(r3, n + i + 12);
            const __m128 e0 = _mm_sub_ps(p0, one), e1 = _mm_sub_ps(p1, one);
            const __m128 e2 = _mm_sub_ps(p2, one), e3 = _mm_sub_ps(p3, one);
            __m128 t0 = mulPs(e0, f0), t1 = mulPs(e1, f1);
            __m128 t2 = mulPs(e2, f2), t3 = mulPs(e3, f3);
            t0 = _mm_sub_ps(t0, f0), t1 = _mm_sub_ps(t1, f1);
            t2 = _mm_sub_ps(t2, f2), t3 = _mm_sub_ps(t3, f3);
            t0 = mulPs(t0, e0), t1 = mulPs(t1, e1);
            t2 = mulPs(t2, e2), t3 = mulPs(t3, e3);
            q0 = addPs(t0, f0), q1 = addPs(t1, f1);
            q2 = addPs(t2, f2), q3 = addPs(t3, f3);
        } else {
            const __m128 n0 = load4<AlignedDividend>(n + i), n1 = load4<AlignedDividend>(n + i + 4);
            const __m128 n2 = load4<AlignedDividend>(n + i + 8),
                         n3 = load4<AlignedDividend>(n + i + 12);
            q0 = divQuadExact(n0, d0, zeroFlag);
            q1 = divQuadExact(n1, d1, zeroFlag);
            q2 = divQuadExact(n2, d2, zeroFlag);
            q3 = divQuadExact(n3, d3, zeroFlag);
        }
        store4<AlignedStores>(q + i, q0);
        store4<AlignedStores>(q + i + 4, q1);
        store4<AlignedStores>(q + i + 8, q2);
        store4<AlignedStores>(q + i + 12, q3);
    }
    d += end, n += end, q += end, left -= int32_t(end);
}

// What is left after the blocks, 0 to 15 elements, all exact.
void divideTail(const float* d, const float* n, float* q, int32_t left, int32_t& zeroFlag) {
    if (left >= 8) {
        const __m128 q0 = divQuadExact(_mm_loadu_ps(n), _mm_loadu_ps(d), zeroFlag);
        const __m128 q1 = divQuadExact(_mm_loadu_ps(n + 4), _mm_loadu_ps(d + 4), zeroFlag);
        _mm_storeu_ps(q, q0);
        _mm_storeu_ps(q + 4, q1);
        d += 8, n += 8, q += 8, left -= 8;
    }
    if (left >= 4) {
        _mm_storeu_ps(q, divQuadExact(_mm_loadu_ps(n), _mm_loadu_ps(d), zeroFlag));
        d += 4, n += 4, q += 4, left -= 4;
    }
    if (left >= 2) {
        dividePair(d, n, q, zeroFlag);
        d += 2, n += 2, q += 2, left -= 2;
    }
    if (left >= 1) divideOne(d, n, q, zeroFlag);
}

int32_t divideRow(const float* d, const float* n, float* q, int32_t left) {
    int32_t zeroFlag = 0;

    // Up to three elements bring the destination to 16 bytes (bits 2 and 3
    // of its address; a destination off element alignment never gets there).
    while ((addressOf(q) & 0xC) != 0) {
        divideOne(d, n, q, zeroFlag);
        ++d, ++n, ++q;
        if (--left == 0) return zeroFlag;
    }

    // The first test that holds picks the accesses for every block.
    if (left >= 16) {
        if ((addressOf(q) & 15) != 0)
            divideBlocks<false, false, false>(d, n, q, left, zeroFlag);
        else if ((addressOf(n) & 15) != 0)
            divideBlocks<false, false, true>(d, n, q, left, zeroFlag);
        else if ((addressOf(d) & 15) != 0)
            divideBlocks<false, true, true>(d, n, q, left, zeroFlag);
        else
            divideBlocks<true, true, true>(d, n, q, left, zeroFlag);
    }
    divideTail(d, n, q, left, zeroFlag);
    return zeroFlag;
}

}  // namespace

int32_t divRowGuarded(const float* divisor, const float* dividend, float* dst, int32_t len) {
    const uint32_t atEntry = readMxcsr();
    const int32_t zeroFlag = divideRow(divisor, dividend, dst, len);
    // Only the two flags go back, and only if they changed; every other bit
    // (controls, and the other flags raised here) stays as it now stands.
    const uint32_t now = readMxcsr();
    if (((now ^ atEntry) & kInvalidAndDivZeroFlags) != 0)
        writeMxcsr((now & ~kInvalidAndDivZeroFlags) | (atEntry & kInvalidAndDivZeroFlags));
    return zeroFlag;
}

}  // namespace qvx
