// divRowRcpWide, the row kernel of the avx path. Compiled for AVX alone.
//
// Every quotient comes from the approximate reciprocal refined to second
// order, eight lanes at a time; the kernel never divides. A lane whose
// divisor is zero gets a fixed value decided by its dividend's pattern; the
// other lanes keep the formula. Each quotient therefore depends on its own
// two operands only, never on the row's alignment or the element's place.
#include <immintrin.h>
#include <stdint.h>

#include "div/row_kernels.h"

namespace qvx {
namespace {

// The one constant in memory: the 1 of the error term, the stand-in for a
// zero divisor and the filler of partial vectors.
struct alignas(32) Ones {
    float lane[8];
};
const Ones kOnes = {{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}};

// The arithmetic, with a pinned as the first source operand: where both
// operands are NaNs, a's NaN is the result, and the compiler would
// otherwise be free to swap the operands of a multiplication or addition.
inline __m256 mulPs(__m256 a, __m256 b) {
    __m256 r;
    __asm__("vmulps %[b], %[a], %[r]" : [r] "=x"(r) : [a] "x"(a), [b] "xm"(b));
    return r;
}
inline __m256 addPs(__m256 a, __m256 b) {
    __m256 r;
    __asm__("vaddps %[b], %[a], %[r]" : [r] "=x"(r) : [a] "x"(a), [b] "xm"(b));
    return r;
}
inline __m256 subPs(__m256 a, __m256 b) {
    __m256 r;
    __asm__("vsubps %[b], %[a], %[r]" : [r] "=x"(r) : [a] "x"(a), [b] "xm"(b));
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

// q0 * (1 + e + e^2) with e = 1 - d*r, in exactly this order and with the
// operands in this order; each step rounds on its own.
inline __m256 laneRule(__m256 d, __m256 n, __m256 one) {
    const __m256 r = _mm256_rcp_ps(d);
    const __m256 t = mulPs(d, r);
    const __m256 q0 = mulPs(r, n);
    const __m256 e = subPs(one, t);
    const __m256 a = mulPs(q0, e);
    const __m256 b = addPs(a, q0);
    const __m256 c = mulPs(b, e);
    return addPs(q0, c);
}

// Ordered, quiet equality with +0.0: -0 is zero, no NaN is, a denormal is
// only under denormals-are-zero.
inline __m256 zeroLanes(__m256 d) { return _mm256_cmp_ps(d, _mm256_setzero_ps(), _CMP_EQ_OQ); }

inline bool anyLane(__m256 mask) { return _mm256_movemask_ps(mask) != 0; }

// A vector that holds zero lanes: the formula runs on 1.0 in their place
// (so they raise no flag of their own), then their quotients are replaced
// by the special result of their dividend, taken from its pattern so that
// denormals-are-zero plays no part: a NaN or a zero gives 0x7FBFFFFF,
// anything else the infinity of its sign.
inline __m256 divideWithZeros(__m256 d, __m256 n, __m256 zeros, __m256 one, int32_t& zeroFlag) {
    const __m256 q = laneRule(blendPs(d, one, zeros), n, one);
    alignas(32) uint32_t dividends[8], special[8];
    _mm256_store_ps(reinterpret_cast<float*>(dividends), n);
    _mm256_store_ps(reinterpret_cast<float*>(special), _mm256_setzero_ps());
    // The zero lanes in ascending order, by the bits of the mask.
    for (unsigned lanes = unsigned(_mm256_movemask_ps(zeros)); lanes != 0; lanes &= lanes - 1) {
        const unsigned lane = unsigned(__builtin_ctz(lanes));
        const uint32_t magnitude = dividends[lane] & 0x7FFFFFFFu;
        special[lane] = (magnitude == 0 || magnitude > 0x7F800000u)
                            ? 0x7FBFFFFFu
                            : (0x7F800000u | (dividends[lane] & 0x80000000u));
    }
    zeroFlag = 1;
    return blendPs(q, _mm256_load_ps(reinterpret_cast<const float*>(special)), zeros);
}

inline __m256 divideVector(__m256 d, __m256 n, __m256 one, int32_t& zeroFlag) {
    const __m256 zeros = zeroLanes(d);
    if (__builtin_expect(anyLane(zeros), 0)) return divideWithZeros(d, n, zeros, one, zeroFlag);
    return laneRule(d, n, one);
}

// Rows are read and written only through these, so a row may start at any
// byte address.
inline __m256 loadHalves(const float* p) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)), _mm_loadu_ps(p + 4), 1);
}
inline void storeHalves(float* p, __m256 v) {
    _mm_storeu_ps(p, _mm256_castps256_ps128(v));
    _mm_storeu_ps(p + 4, _mm256_extractf128_ps(v, 1));
}
template <bool Whole>
inline __m256 load8(const float* p) {
    return Whole ? _mm256_load_ps(p) : loadHalves(p);
}

// Partial vectors are built in registers: the elements in the low lanes,
// one (1.0) in the others, read and written by 16-, 8- and 4-byte pieces so
// that nothing outside them is touched. (Going through a vector of ones in
// memory would stall: a 32-byte load cannot be forwarded from the narrower
// stores that filled it.)
inline float loadFloat(const float* p) {
    float x;
    __builtin_memcpy(&x, p, sizeof x);
    return x;
}
inline __m128 loadPair(const float* p) {
    double x;
    __builtin_memcpy(&x, p, sizeof x);
    return _mm_castpd_ps(_mm_set_sd(x));
}
// 0 to 3 elements.
inline __m128 loadFew(const float* p, int32_t count, __m128 ones) {
    switch (count) {
        case 1:
            return _mm_blend_ps(ones, _mm_set_ss(loadFloat(p)), 0x1);
        case 2:
            return _mm_blend_ps(ones, loadPair(p), 0x3);
        case 3:
            return _mm_insert_ps(_mm_blend_ps(ones, loadPair(p), 0x3), _mm_set_ss(loadFloat(p + 2)),
                                 0x20);
        default:
            return ones;
    }
}
inline void storeFew(float* p, __m128 v, int32_t count) {
    if (count & 2) {
        const double x = _mm_cvtsd_f64(_mm_castps_pd(v));
        __builtin_memcpy(p, &x, sizeof x);
    }
    if (count & 1) {
        const float x = _mm_cvtss_f32((count & 2) ? _mm_movehl_ps(v, v) : v);
        __builtin_memcpy(p + (count & 2), &x, sizeof x);
    }
}
// 1 to 7 elements.
inline __m256 loadPartial(const float* p, int32_t count, __m256 one) {
    const __m128 ones = _mm256_castps256_ps128(one);
    if (count >= 4)
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)),
                                    loadFew(p + 4, count - 4, ones), 1);
    return _mm256_insertf128_ps(_mm256_castps128_ps256(loadFew(p, count, ones)), ones, 1);
}
inline void storePartial(float* p, __m256 v, int32_t count) {
    const __m128 lo = _mm256_castps256_ps128(v);
    if (count >= 4) {
        _mm_storeu_ps(p, lo);
        storeFew(p + 4, _mm256_extractf128_ps(v, 1), count - 4);
    } else {
        storeFew(p, lo, count);
    }
}

// A partial vector: all eight lanes are computed, only count quotients
// stored. Kept inline: as a call of its own, taking a vector argument, the
// compiler returns from it with the upper halves dirty and drops the
// VZEROUPPER after the call as well.
__attribute__((always_inline)) inline void partialVector(const float* d, const float* n, float* q,
                                                         int32_t count, __m256 one,
                                                         int32_t& zeroFlag) {
    const __m256 vd = loadPartial(d, count, one), vn = loadPartial(n, count, one);
    storePartial(q, divideVector(vd, vn, one, zeroFlag), count);
}

// The destination is at a 32-byte boundary: iterations of 16 as two
// independent chains with one zero test, at most one vector of 8, the tail.
template <bool WholeLoads>
void alignedRest(const float* d, const float* n, float* q, int32_t left, __m256 one,
                 int32_t& zeroFlag) {
    for (int32_t i = left / 16; i > 0; --i, d += 16, n += 16, q += 16) {
        const __m256 d0 = load8<WholeLoads>(d), d1 = load8<WholeLoads>(d + 8);
        const __m256 n0 = load8<WholeLoads>(n), n1 = load8<WholeLoads>(n + 8);
        const __m256 z0 = zeroLanes(d0), z1 = zeroLanes(d1);
        __m256 q0, q1;
        if (__builtin_expect(!anyLane(_mm256_or_ps(z0, z1)), 1)) {
            q0 = laneRule(d0, n0, one);
            q1 = laneRule(d1, n1, one);
        } else {
            q0 = divideWithZeros(d0, n0, z0, one, zeroFlag);
            q1 = divideWithZeros(d1, n1, z1, one, zeroFlag);
        }
        _mm256_store_ps(q, q0);
        _mm256_store_ps(q + 8, q1);
    }
    if (left & 8) {
        _mm256_store_ps(q, divideVector(load8<WholeLoads>(d), load8<WholeLoads>(n), one, zeroFlag));
        d += 8, n += 8, q += 8;
    }
    if (left & 7) partialVector(d, n, q, left & 7, one, zeroFlag);
}

inline uintptr_t addressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

int32_t divRowRcpWide(const float* divisor, const float* dividend, float* dst, int32_t len) {
    const __m256 one = loadOnes();
    int32_t zeroFlag = 0;
    const float* d = divisor;
    const float* n = dividend;
    float* q = dst;
    int32_t left = len;

    // Prologue: bits 2 to 4 of the destination address say how many
    // elements bring it to a 32-byte boundary (for a destination at a
    // multiple of 4 bytes).
    const int32_t j = int32_t((addressOf(q) & 31) >> 2);
    if (j != 0) {
        const int32_t count = left < 8 - j ? left : 8 - j;
        partialVector(d, n, q, count, one, zeroFlag);
        d += count, n += count, q += count, left -= count;
    }

    if ((addressOf(q) & 31) == 0) {
        if (((addressOf(d) | addressOf(n)) & 31) == 0)
            alignedRest<true>(d, n, q, left, one, zeroFlag);
        else
            alignedRest<false>(d, n, q, left, one, zeroFlag);
    } else {
        // A destination off element alignment: vectors of 8 with every
        // access split into 16-byte halves.
        for (int32_t i = left / 8; i > 0; --i, d += 8, n += 8, q += 8)
            storeHalves(q, divideVector(loadHalves(d), loadHalves(n), one, zeroFlag));
        if (left & 7) partialVector(d, n, q, left & 7, one, zeroFlag);
    }
    return zeroFlag;
}

}  // namespace qvx
