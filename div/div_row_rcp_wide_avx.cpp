// divRowRcpWide, the row kernel of the avx path. Compiled for AVX alone.
//
// Every quotient comes from the approximate reciprocal refined to second
// order, eight lanes at a time; the kernel never divides. A lane whose
// divisor is zero gets a fixed value decided by its dividend's pattern; the
// other lanes keep the formula. Each quotient therefore depends on its own
// two operands only, never on the row's alignment or the element's place.
//
// The hot ways stay free of the zero handling: a vector that holds a zero
// divisor is divided again, from memory, by an out-of-line routine, so the
// loops and the short-row way keep no stack frame and few registers.
#include <immintrin.h>
#include <stdint.h>

#include "div/lane_formulas.h"
#include "div/row_kernels.h"
#include "div/vex_ops.h"

namespace qvx {
namespace {

// The one constant in memory: the 1 of the error term, the stand-in for a
// zero divisor and the filler of partial vectors.
struct alignas(32) Ones {
    float lane[8];
};
const Ones kOnes = {{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}};

// a * p[0..7], the row read by the multiplication itself (a VEX memory
// operand needs no alignment).
inline __m256 mulPsMem(__m256 a, const float* p) {
    __m256 r;
    __asm__("vmulps %[b], %[a], %[r]"
            : [r] "=x"(r)
            : [a] "x"(a), [b] "m"(*reinterpret_cast<const __m256_u*>(p)));
    return r;
}

// mask ? b : a per lane, by the mask's sign bits. Written out because the
// compiler, knowing the mask comes from a comparison, lowers the intrinsic
// to per-lane scalar code on this instruction set.
inline __m256 blendPs(__m256 a, __m256 b, __m256 mask) {
    __m256 r;
    __asm__("vblendvps %[m], %[b], %[a], %[r]"
            : [r] "=x"(r)
            : [a] "x"(a), [b] "xm"(b), [m] "x"(mask));
    return r;
}

// The ones, read from memory as one vector: left to itself the compiler
// broadcasts them from a scalar constant of its own at every use.
inline __m256 loadOnes() {
    __m256 r;
    __asm__("vmovaps %[ones], %[r]" : [r] "=x"(r) : [ones] "m"(kOnes));
    return r;
}

// The wide formula (lane_formulas.h) with the instruction's reciprocal.
inline __m256 laneRule(__m256 d, __m256 n, __m256 one) {
    return wideFormula<AvxLanes>(d, n, one, HardwareRcp{}, 0);
}
// The same with n read from p by the multiplication q0 = r * n.
inline __m256 laneRuleMem(__m256 d, const float* p, __m256 one) {
    const __m256 r = _mm256_rcp_ps(d);
    return wideRefine<AvxLanes>(d, r, mulPsMem(r, p), one);
}

// Ordered, quiet equality with +0.0: -0 is zero, no NaN is, a denormal is
// only under denormals-are-zero.
inline __m256 zeroLanes(__m256 d) { return _mm256_cmp_ps(d, _mm256_setzero_ps(), _CMP_EQ_OQ); }
inline int laneBits(__m256 mask) { return _mm256_movemask_ps(mask); }

// Eight elements from memory that hold at least one zero divisor: the
// formula runs on 1.0 in the zero lanes (so they raise no flag of their
// own), then their quotients are replaced by the special result of their
// dividend, taken from its pattern so that denormals-are-zero plays no
// part: a NaN or a zero gives 0x7FBFFFFF, anything else the infinity of its
// sign. All sixteen inputs are read before the eight quotients are written.
__attribute__((noinline)) void divideEightWithZeros(const float* d, const float* n, float* q) {
    const __m256 one = loadOnes();
    const __m256 vd = _mm256_loadu_ps(d), vn = _mm256_loadu_ps(n);
    const __m256 zeros = zeroLanes(vd);
    const __m256 quotients = laneRule(blendPs(vd, one, zeros), vn, one);
    alignas(32) uint32_t dividends[8], special[8];
    _mm256_store_ps(reinterpret_cast<float*>(dividends), vn);
    _mm256_store_ps(reinterpret_cast<float*>(special), _mm256_setzero_ps());
    // The zero lanes in ascending order, by the bits of the mask.
    for (unsigned lanes = unsigned(laneBits(zeros)); lanes != 0; lanes &= lanes - 1) {
        const unsigned lane = unsigned(__builtin_ctz(lanes));
        special[lane] = wideZeroDivisorResult(dividends[lane]);
    }
    _mm256_storeu_ps(
        q, blendPs(quotients, _mm256_load_ps(reinterpret_cast<const float*>(special)), zeros));
}

// An iteration of the main loop that holds a zero divisor, elements i to
// i + 15 of the rows. Takes the rows and the index as the loop has them, so
// that the loop computes no addresses for this rare way.
__attribute__((noinline)) void divideSixteenWithZeros(const float* d, const float* n, float* q,
                                                      intptr_t i) {
    divideEightWithZeros(d + i, n + i, q + i);
    divideEightWithZeros(d + i + 8, n + i + 8, q + i + 8);
}

// The main loop and the vector of 8 after it read each source vector whole,
// whether or not the source is at a 32-byte boundary: an unaligned 32-byte
// load reads the same bytes as two 16-byte halves and gives the same lanes,
// and on the processors measured it is as fast or faster than two halves
// joined by an extra instruction (docs/performance.md). Only the loop of a
// destination off element alignment splits every access into halves.
inline __m256 loadHalves(const float* p) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)), _mm_loadu_ps(p + 4), 1);
}
inline void storeHalves(float* p, __m256 v) {
    _mm_storeu_ps(p, _mm256_castps256_ps128(v));
    _mm_storeu_ps(p + 4, _mm256_extractf128_ps(v, 1));
}

// Partial vectors are built in registers: the elements in the low lanes,
// one (1.0) in the others, read and written by 16-, 8- and 4-byte pieces so
// that nothing outside them is touched. (Going through a vector of ones in
// memory would stall: a 32-byte load cannot be forwarded from the narrower
// stores that filled it.) One instance per count, so that each is a few
// straight instructions.
inline __m128 loadFloat(const float* p) {
    float x;
    __builtin_memcpy(&x, p, sizeof x);
    return _mm_set_ss(x);
}
inline __m128 loadPair(const float* p) {
    double x;
    __builtin_memcpy(&x, p, sizeof x);
    return _mm_castpd_ps(_mm_set_sd(x));
}
inline void storeFloat(float* p, __m128 v) {
    const float x = _mm_cvtss_f32(v);
    __builtin_memcpy(p, &x, sizeof x);
}
inline void storePair(float* p, __m128 v) {
    const double x = _mm_cvtsd_f64(_mm_castps_pd(v));
    __builtin_memcpy(p, &x, sizeof x);
}
// The first Count (0 to 4) elements of p in the low lanes of a vector
// whose other lanes are undefined.
template <int Count>
inline __m128 loadLow(const float* p) {
    if (Count == 4) return _mm_loadu_ps(p);
    if (Count == 3) return _mm_insert_ps(loadPair(p), loadFloat(p + 2), 0x20);
    if (Count == 2) return loadPair(p);
    return loadFloat(p);
}
template <int Count>
inline void storeLow(float* p, __m128 v) {
    if (Count == 4) {
        _mm_storeu_ps(p, v);
    } else if (Count == 3) {
        storePair(p, v);
        storeFloat(p + 2, _mm_movehl_ps(v, v));
    } else if (Count == 2) {
        storePair(p, v);
    } else {
        storeFloat(p, v);
    }
}
template <int Count>  // 1 to 7
inline __m256 loadPartial(const float* p, __m256 one) {
    constexpr int kLanes = (1 << Count) - 1;
    if (Count <= 4)
        return _mm256_blend_ps(one, _mm256_castps128_ps256(loadLow<(Count <= 4 ? Count : 1)>(p)),
                               kLanes);
    const __m256 low = _mm256_castps128_ps256(_mm_loadu_ps(p));
    return _mm256_blend_ps(
        one, _mm256_insertf128_ps(low, loadLow<(Count > 4 ? Count - 4 : 1)>(p + 4), 1), kLanes);
}
template <int Count>
inline void storePartial(float* p, __m256 v) {
    if (Count <= 4) {
        storeLow<(Count <= 4 ? Count : 1)>(p, _mm256_castps256_ps128(v));
    } else {
        _mm_storeu_ps(p, _mm256_castps256_ps128(v));
        storeLow<(Count > 4 ? Count - 4 : 1)>(p + 4, _mm256_extractf128_ps(v, 1));
    }
}

// A partial vector with a zero divisor: the elements go through scratch
// vectors filled with one, and only count quotients come back.
__attribute__((noinline)) int32_t partialWithZeros(const float* d, const float* n, float* q,
                                                   int32_t count) {
    float vd[8], vn[8], vq[8];
    for (int k = 0; k < 8; ++k) vd[k] = vn[k] = 1.0f;
    __builtin_memcpy(vd, d, size_t(count) * sizeof(float));
    __builtin_memcpy(vn, n, size_t(count) * sizeof(float));
    divideEightWithZeros(vd, vn, vq);
    __builtin_memcpy(q, vq, size_t(count) * sizeof(float));
    return 1;
}

template <int Count>
inline int32_t partialOf(const float* d, const float* n, float* q) {
    const __m256 one = loadOnes();
    const __m256 vd = loadPartial<Count>(d, one);
    if (__builtin_expect(laneBits(zeroLanes(vd)) != 0, 0)) return partialWithZeros(d, n, q, Count);
    storePartial<Count>(q, laneRule(vd, loadPartial<Count>(n, one), one));
    return 0;
}

// 1 to 7 elements as one partial vector: all eight lanes are computed, only
// count quotients stored; the filler lanes divide 1 by 1. Returns the zero
// flag of these elements.
__attribute__((noinline)) int32_t dividePartial(const float* d, const float* n, float* q,
                                                int32_t count) {
    if (count < 1 || count > 7) __builtin_unreachable();
    switch (count) {
        case 1:
            return partialOf<1>(d, n, q);
        case 2:
            return partialOf<2>(d, n, q);
        case 3:
            return partialOf<3>(d, n, q);
        case 4:
            return partialOf<4>(d, n, q);
        case 5:
            return partialOf<5>(d, n, q);
        case 6:
            return partialOf<6>(d, n, q);
        default:
            return partialOf<7>(d, n, q);
    }
}

// The main loop's iteration in two pieces of assembly, so that the three
// rows share one index register counting up to zero (left to itself the
// compiler keeps a pointer per row and a counter besides). The first loads
// the 16 divisors and tests them for zeros: two movemasks and an integer OR
// keep the test off the floating-point pipes that the formula fills, and
// the OR's flags are the branch condition.
inline bool loadPairTestZeros(const float* d, intptr_t i, __m256& d0, __m256& d1) {
    bool any;
    __m256 z0, z1;
    uint32_t bits0, bits1;
    __asm__(
        "vmovups (%[d],%[i],4), %[d0]\n\t"
        "vmovups 32(%[d],%[i],4), %[d1]\n\t"
        "vcmpeqps %[zero], %[d0], %[z0]\n\t"
        "vcmpeqps %[zero], %[d1], %[z1]\n\t"
        "vmovmskps %[z0], %[b0]\n\t"
        "vmovmskps %[z1], %[b1]\n\t"
        "orl %[b1], %[b0]"
        : [d0] "=&x"(d0), [d1] "=&x"(d1), [z0] "=&x"(z0), [z1] "=&x"(z1), [b0] "=&r"(bits0),
          [b1] "=&r"(bits1), "=@ccnz"(any)
        : [d] "r"(d), [i] "r"(i), [zero] "x"(_mm256_setzero_ps())
        : "memory");
    return any;
}
// The second: both chains of the lane rule, step for step in the order and
// with the operands of laneRule, the dividends read by q0 = r * n, the 16
// quotients stored at the 32-byte aligned destination.
inline void twoChains(__m256 d0, __m256 d1, const float* n, float* q, intptr_t i, __m256 one) {
    __m256 r0, r1, a0, a1;
    __asm__ volatile(
        "vrcpps %[d0], %[r0]\n\t"
        "vrcpps %[d1], %[r1]\n\t"
        "vmulps %[r0], %[d0], %[d0]\n\t"  // t = d * r
        "vmulps %[r1], %[d1], %[d1]\n\t"
        "vmulps (%[n],%[i],4), %[r0], %[r0]\n\t"  // q0 = r * n
        "vmulps 32(%[n],%[i],4), %[r1], %[r1]\n\t"
        "vsubps %[d0], %[one], %[d0]\n\t"  // e = one - t
        "vsubps %[d1], %[one], %[d1]\n\t"
        "vmulps %[d0], %[r0], %[a0]\n\t"  // a = q0 * e
        "vmulps %[d1], %[r1], %[a1]\n\t"
        "vaddps %[r0], %[a0], %[a0]\n\t"  // b = a + q0
        "vaddps %[r1], %[a1], %[a1]\n\t"
        "vmulps %[d0], %[a0], %[a0]\n\t"  // c = b * e
        "vmulps %[d1], %[a1], %[a1]\n\t"
        "vaddps %[a0], %[r0], %[r0]\n\t"  // quotient = q0 + c
        "vaddps %[a1], %[r1], %[r1]\n\t"
        "vmovaps %[r0], (%[q],%[i],4)\n\t"
        "vmovaps %[r1], 32(%[q],%[i],4)"
        : [d0] "+&x"(d0), [d1] "+&x"(d1), [r0] "=&x"(r0), [r1] "=&x"(r1), [a0] "=&x"(a0),
          [a1] "=&x"(a1)
        : [n] "r"(n), [q] "r"(q), [i] "r"(i), [one] "x"(one)
        : "memory");
}

// One vector of 8 outside the main loop; returns its zero flag. Split: every
// access in 16-byte halves (a destination off element alignment); else the
// divisors read whole, the dividends by q0 = r * n, the store at the 32-byte
// aligned destination.
template <bool Split>
inline int32_t divideEight(const float* d, const float* n, float* q, __m256 one) {
    const __m256 vd = Split ? loadHalves(d) : _mm256_loadu_ps(d);
    if (laneBits(zeroLanes(vd)) != 0) {
        divideEightWithZeros(d, n, q);
        return 1;
    }
    if (Split)
        storeHalves(q, laneRule(vd, loadHalves(n), one));
    else
        _mm256_store_ps(q, laneRuleMem(vd, n, one));
    return 0;
}

// The destination is at a 32-byte boundary: iterations of 16 as two
// independent chains with one zero test, at most one vector of 8, the tail.
// One index runs from minus the loop's length up to zero, so the loop keeps
// no counter of its own.
__attribute__((noinline)) int32_t alignedRest(const float* d, const float* n, float* q,
                                              int32_t left) {
    const __m256 one = loadOnes();
    int32_t zeroFlag = 0;
    const intptr_t whole = intptr_t(left / 16) * 16;
    d += whole, n += whole, q += whole;
    for (intptr_t i = -whole; i != 0; i += 16) {
        __m256 d0, d1;
        const bool any = loadPairTestZeros(d, i, d0, d1);
        if (__builtin_expect(any, 0)) {
            divideSixteenWithZeros(d, n, q, i);
            zeroFlag = 1;
            continue;
        }
        twoChains(d0, d1, n, q, i, one);
    }
    if (left & 8) {
        zeroFlag |= divideEight<false>(d, n, q, one);
        d += 8, n += 8, q += 8;
    }
    if (left & 7) zeroFlag |= dividePartial(d, n, q, left & 7);
    return zeroFlag;
}

// A destination off element alignment: vectors of 8 with every access
// split into 16-byte halves.
__attribute__((noinline)) int32_t unalignedRest(const float* d, const float* n, float* q,
                                                int32_t left) {
    const __m256 one = loadOnes();
    int32_t zeroFlag = 0;
    for (int32_t i = left / 8; i > 0; --i, d += 8, n += 8, q += 8)
        zeroFlag |= divideEight<true>(d, n, q, one);
    if (left & 7) zeroFlag |= dividePartial(d, n, q, left & 7);
    return zeroFlag;
}

inline uintptr_t addressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A row longer than one partial vector: the prologue, then the rest by the
// destination's alignment.
__attribute__((noinline)) int32_t divideLongRow(const float* d, const float* n, float* q,
                                                int32_t left, int32_t head) {
    int32_t zeroFlag = 0;
    if (head != 0) {
        zeroFlag = dividePartial(d, n, q, head);
        d += head, n += head, q += head, left -= head;
    }
    if ((addressOf(q) & 31) == 0) {
        return zeroFlag | alignedRest(d, n, q, left);
    }
    return zeroFlag | unalignedRest(d, n, q, left);
}

}  // namespace

int32_t divRowRcpWide(const float* divisor, const float* dividend, float* dst, int32_t len) {
    // Prologue: bits 2 to 4 of the destination address say how many
    // elements bring it to a 32-byte boundary (for a destination at a
    // multiple of 4 bytes). A row that the prologue, or the tail after an
    // aligned destination, holds whole is one partial vector. Both ways are
    // calls in tail position, so this entry keeps no frame.
    const int32_t head = (8 - int32_t((addressOf(dst) & 31) >> 2)) & 7;
    if (len <= (head != 0 ? head : 7)) return dividePartial(divisor, dividend, dst, len);
    return divideLongRow(divisor, dividend, dst, len, head);
}

}  // namespace qvx
