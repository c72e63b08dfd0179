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

#include "div/lane_formulas.h"
#include "div/row_kernels.h"
#include "div/sse_ops.h"

namespace qvx {
namespace {

constexpr uint32_t kInvalidAndDivZeroFlags = 0x5;  // MXCSR bits 0 and 2

// The exact rule on four lanes (lane_formulas.h).
inline __m128 divQuadExact(__m128 n, __m128 d, int32_t& zeroFlag) {
    return guardedExact<SseLanes, SseOne>(n, d, zeroFlag);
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

#if defined(__x86_64__)
// The fast block's loop is written out in assembly. Left to the compiler,
// with all sixteen registers in use, it turns p - 1 into p + (-1) and
// reloads and broadcasts that constant in every block, copies one register
// more than it needs and keeps an index per row; here one index counts up
// to zero for the three rows. Every legacy SSE memory operand below is a
// 16-byte aligned one (a variant reads a row through the arithmetic only
// where the row is aligned).
//
// The block test: load the 16 divisors, clear the sign of each pattern and
// compare it, as a signed integer, with 2^-126 (a fast block holds only
// normals above the smallest normal, infinities and NaNs). Patterns only,
// so denormals-are-zero has no say; one mask, and the flags of its
// comparison with 0xF are the branch condition (set: an exact block).
#define QVX_BLOCK_TEST(LD)                                                                        \
    __asm__(LD " (%[d],%[i],4), %[d0]\n\t" LD " 16(%[d],%[i],4), %[d1]\n\t" LD                    \
               " 32(%[d],%[i],4), %[d2]\n\t" LD                                                   \
               " 48(%[d],%[i],4), %[d3]\n\t"                                                      \
               "movaps %[d0], %[b0]\n\tmovaps %[d1], %[b1]\n\t"                                   \
               "movaps %[d2], %[b2]\n\tmovaps %[d3], %[b3]\n\t"                                   \
               "andps %[mag], %[b0]\n\tandps %[mag], %[b1]\n\t"                                   \
               "andps %[mag], %[b2]\n\tandps %[mag], %[b3]\n\t"                                   \
               "pcmpgtd %[small], %[b0]\n\tpcmpgtd %[small], %[b1]\n\t"                           \
               "pcmpgtd %[small], %[b2]\n\tpcmpgtd %[small], %[b3]\n\t"                           \
               "pand %[b1], %[b0]\n\tpand %[b3], %[b2]\n\tpand %[b2], %[b0]\n\t"                  \
               "movmskps %[b0], %[bits]\n\tcmpl $15, %[bits]"                                     \
            : [d0] "=&x"(d0), [d1] "=&x"(d1), [d2] "=&x"(d2), [d3] "=&x"(d3), [b0] "=&x"(b0),     \
              [b1] "=&x"(b1), [b2] "=&x"(b2), [b3] "=&x"(b3), [bits] "=&r"(bits), "=@ccne"(exact) \
            : [d] "r"(d), [i] "r"(i), [mag] "x"(magnitude), [small] "x"(smallest)                 \
            : "memory")
template <bool AlignedDivisor>
inline bool loadBlockIsExact(const float* d, intptr_t i, __m128& d0, __m128& d1, __m128& d2,
                             __m128& d3, __m128 magnitude, __m128 smallest) {
    bool exact;
    __m128 b0, b1, b2, b3;
    uint32_t bits;
    if (AlignedDivisor)
        QVX_BLOCK_TEST("movaps");
    else
        QVX_BLOCK_TEST("movups");
    return exact;
}
#undef QVX_BLOCK_TEST

// The refined rule on the block, q * (1 - e + e^2) with e = b*r - 1, each
// step for all four vectors before the next: guardedRefined of
// lane_formulas.h, its one statement in C++ (the replay runs it, and the
// replay tests hold the two to the same bits), written out. The order of the
// steps and of their operands (the destination register is the first
// operand) fixes the results under directed rounding and for NaNs. The d registers hold b,
// then p = b * r, then e = p - 1; the r registers r, then q = r * a; the t
// registers e * q, t - q, t * e and the result t + q. QVX_MUL_DIVIDEND
// forms q = r * a, reading a through the multiplication where the dividend
// row is aligned and through t (still free) where it is not.
#define QVX_MUL_DIVIDEND_ALIGNED(k, off) "mulps " off "(%[n],%[i],4), %[r" k "]\n\t"
#define QVX_MUL_DIVIDEND_UNALIGNED(k, off) \
    "movups " off "(%[n],%[i],4), %[t" k "]\n\tmulps %[t" k "], %[r" k "]\n\t"
#define QVX_FAST_BLOCK(MULN, ST) \
    __asm__ volatile(                                                                          \
        "rcpps %[d0], %[r0]\n\trcpps %[d1], %[r1]\n\trcpps %[d2], %[r2]\n\trcpps %[d3], %[r3]\n\t" \
        "mulps %[r0], %[d0]\n\tmulps %[r1], %[d1]\n\tmulps %[r2], %[d2]\n\tmulps %[r3], %[d3]\n\t" \
        MULN("0", "") MULN("1", "16") MULN("2", "32") MULN("3", "48")                          \
        "subps %[one], %[d0]\n\tsubps %[one], %[d1]\n\t"                                       \
        "subps %[one], %[d2]\n\tsubps %[one], %[d3]\n\t"                                       \
        "movaps %[d0], %[t0]\n\tmovaps %[d1], %[t1]\n\t"                                       \
        "movaps %[d2], %[t2]\n\tmovaps %[d3], %[t3]\n\t"                                       \
        "mulps %[r0], %[t0]\n\tmulps %[r1], %[t1]\n\tmulps %[r2], %[t2]\n\tmulps %[r3], %[t3]\n\t" \
        "subps %[r0], %[t0]\n\tsubps %[r1], %[t1]\n\tsubps %[r2], %[t2]\n\tsubps %[r3], %[t3]\n\t" \
        "mulps %[d0], %[t0]\n\tmulps %[d1], %[t1]\n\tmulps %[d2], %[t2]\n\tmulps %[d3], %[t3]\n\t" \
        "addps %[r0], %[t0]\n\taddps %[r1], %[t1]\n\taddps %[r2], %[t2]\n\taddps %[r3], %[t3]\n\t" \
        ST " %[t0], (%[q],%[i],4)\n\t" ST " %[t1], 16(%[q],%[i],4)\n\t" ST                    \
        " %[t2], 32(%[q],%[i],4)\n\t" ST " %[t3], 48(%[q],%[i],4)"                             \
        : [d0] "+&x"(d0), [d1] "+&x"(d1), [d2] "+&x"(d2), [d3] "+&x"(d3), [r0] "=&x"(r0),      \
          [r1] "=&x"(r1), [r2] "=&x"(r2), [r3] "=&x"(r3), [t0] "=&x"(t0), [t1] "=&x"(t1),      \
          [t2] "=&x"(t2), [t3] "=&x"(t3)                                                       \
        : [n] "r"(n), [q] "r"(q), [i] "r"(i), [one] "x"(one)                                   \
        : "memory")
template <bool AlignedDividend, bool AlignedStores>
inline void fastBlock(__m128 d0, __m128 d1, __m128 d2, __m128 d3, const float* n, float* q,
                      intptr_t i, __m128 one) {
    __m128 r0, r1, r2, r3, t0, t1, t2, t3;
    if (AlignedDividend && AlignedStores)
        QVX_FAST_BLOCK(QVX_MUL_DIVIDEND_ALIGNED, "movaps");
    else if (AlignedStores)
        QVX_FAST_BLOCK(QVX_MUL_DIVIDEND_UNALIGNED, "movaps");
    else
        QVX_FAST_BLOCK(QVX_MUL_DIVIDEND_UNALIGNED, "movups");
}
#undef QVX_FAST_BLOCK
#undef QVX_MUL_DIVIDEND_UNALIGNED
#undef QVX_MUL_DIVIDEND_ALIGNED
#else
// 32-bit: eight xmm registers are too few for the loop written out above;
// the same block test, and the refined step of lane_formulas.h (of which
// the block above is the x86-64 schedule).
template <bool AlignedDivisor>
inline bool loadBlockIsExact(const float* d, intptr_t i, __m128& d0, __m128& d1, __m128& d2,
                             __m128& d3, __m128 magnitude, __m128 smallest) {
    d += i;
    d0 = load4<AlignedDivisor>(d), d1 = load4<AlignedDivisor>(d + 4);
    d2 = load4<AlignedDivisor>(d + 8), d3 = load4<AlignedDivisor>(d + 12);
    const __m128i mag = _mm_castps_si128(magnitude), small = _mm_castps_si128(smallest);
    const __m128i big0 = _mm_cmpgt_epi32(_mm_and_si128(_mm_castps_si128(d0), mag), small);
    const __m128i big1 = _mm_cmpgt_epi32(_mm_and_si128(_mm_castps_si128(d1), mag), small);
    const __m128i big2 = _mm_cmpgt_epi32(_mm_and_si128(_mm_castps_si128(d2), mag), small);
    const __m128i big3 = _mm_cmpgt_epi32(_mm_and_si128(_mm_castps_si128(d3), mag), small);
    const __m128i allBig = _mm_and_si128(_mm_and_si128(big0, big1), _mm_and_si128(big2, big3));
    return _mm_movemask_ps(_mm_castsi128_ps(allBig)) != 0xF;
}

template <bool AlignedDividend, bool AlignedStores>
inline void fastBlock(__m128 d0, __m128 d1, __m128 d2, __m128 d3, const float* n, float* q,
                      intptr_t i, __m128 one) {
    n += i, q += i;
    (void)one;
    __m128 v[4] = {d0, d1, d2, d3};
    guardedRefined<SseLanesPinnedSub>(v, HardwareRcp{}, 0, [n](int k, __m128 r) {
        return mulPsLoad<AlignedDividend>(r, n + 4 * k);
    });
    for (int k = 0; k < 4; ++k) store4<AlignedStores>(q + 4 * k, v[k]);
}
#endif

// A block with a zero or very small divisor, elements i to i + 15: the
// exact rule on its four vectors in address order. Out of line and given
// the rows and the index as the loop has them, so that the loop computes
// no addresses for this rare way.
template <bool AlignedDivisor, bool AlignedDividend, bool AlignedStores>
__attribute__((noinline)) void exactBlock(const float* d, const float* n, float* q, intptr_t i,
                                          int32_t& zeroFlag) {
    d += i, n += i, q += i;
    const __m128 d0 = load4<AlignedDivisor>(d), d1 = load4<AlignedDivisor>(d + 4);
    const __m128 d2 = load4<AlignedDivisor>(d + 8), d3 = load4<AlignedDivisor>(d + 12);
    const __m128 n0 = load4<AlignedDividend>(n), n1 = load4<AlignedDividend>(n + 4);
    const __m128 n2 = load4<AlignedDividend>(n + 8), n3 = load4<AlignedDividend>(n + 12);
    const __m128 q0 = divQuadExact(n0, d0, zeroFlag), q1 = divQuadExact(n1, d1, zeroFlag);
    const __m128 q2 = divQuadExact(n2, d2, zeroFlag), q3 = divQuadExact(n3, d3, zeroFlag);
    store4<AlignedStores>(q, q0);
    store4<AlignedStores>(q + 4, q1);
    store4<AlignedStores>(q + 8, q2);
    store4<AlignedStores>(q + 12, q3);
}

// The whole blocks of 16 of a row of left elements; returns the zero flag
// of their divisors. Every read of a block precedes its stores.
template <bool AlignedDivisor, bool AlignedDividend, bool AlignedStores>
int32_t divideBlocks(const float* d, const float* n, float* q, int32_t left) {
    int32_t zeroFlag = 0;
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 smallest = _mm_castsi128_ps(_mm_set1_epi32(0x00800000));
    const __m128 one = _mm_set1_ps(1.0f);
    const intptr_t end = intptr_t(left / 16) * 16;
    d += end, n += end, q += end;
    for (intptr_t i = -end; i != 0; i += 16) {
        __m128 d0, d1, d2, d3;
        if (__builtin_expect(
                !loadBlockIsExact<AlignedDivisor>(d, i, d0, d1, d2, d3, magnitude, smallest), 1)) {
            fastBlock<AlignedDividend, AlignedStores>(d0, d1, d2, d3, n, q, i, one);
            continue;
        }
        exactBlock<AlignedDivisor, AlignedDividend, AlignedStores>(d, n, q, i, zeroFlag);
    }
    return zeroFlag;
}

// The first test that holds picks the accesses for every block. Out of
// line, so that a short row keeps a small frame.
__attribute__((noinline)) int32_t divideAllBlocks(const float* d, const float* n, float* q,
                                                  int32_t left) {
    if ((addressOf(q) & 15) != 0) return divideBlocks<false, false, false>(d, n, q, left);
    if ((addressOf(n) & 15) != 0) return divideBlocks<false, false, true>(d, n, q, left);
    if ((addressOf(d) & 15) != 0) return divideBlocks<false, true, true>(d, n, q, left);
    return divideBlocks<true, true, true>(d, n, q, left);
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

    if (left >= 16) {
        zeroFlag |= divideAllBlocks(d, n, q, left);
        const int32_t done = left / 16 * 16;
        d += done, n += done, q += done, left -= done;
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
