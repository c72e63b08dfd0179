// Small operations of the kernels compiled for AVX: VEX encodings, the
// 256-bit counterparts of sse_ops.h. Never include this in a file compiled
// for a narrower set. Everything here has internal linkage, so each kernel
// file keeps its own copy, compiled for its own set.
#ifndef QVX_DIV_VEX_OPS_H
#define QVX_DIV_VEX_OPS_H

#include <immintrin.h>
#include <stddef.h>
#include <stdint.h>

namespace qvx {
namespace {  // NOLINT: internal linkage is the point of this header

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

// The lane operations of div/lane_formulas.h on eight lanes.
struct AvxLanes {
    using V = __m256;
    using M = __m256;
    static constexpr int kLanes = 8;
    static V splat(uint32_t bits) { return _mm256_set1_ps(__builtin_bit_cast(float, bits)); }
    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static V mul(V a, V b) { return mulPs(a, b); }
    static V add(V a, V b) { return addPs(a, b); }
    static V sub(V a, V b) { return subPs(a, b); }
    static V div(V a, V b) { return _mm256_div_ps(a, b); }
    static V sq(V x) { return mulPs(x, x); }
    static M eqZero(V x) { return _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_EQ_OQ); }
    static int bits(M m) { return _mm256_movemask_ps(m); }
    static bool none(M m) { return _mm256_movemask_ps(m) == 0; }
    static V select(M m, V ifSet, V ifClear) { return _mm256_blendv_ps(ifClear, ifSet, m); }
    static V orMasked(V x, M m, V y) { return _mm256_or_ps(x, _mm256_and_ps(m, y)); }
    static V flipSign(V x) { return _mm256_xor_ps(x, splat(0x80000000)); }
};

#if defined(__AVX2__)
// With AVX2's 32-bit integer lanes besides, for the formulas on patterns.
struct Avx2Lanes : AvxLanes {
    using U = __m256i;
    static U asBits(V x) { return _mm256_castps_si256(x); }
    static V asFloats(U x) { return _mm256_castsi256_ps(x); }
    static U splatU(uint32_t bits) { return _mm256_set1_epi32(int(bits)); }
    static U andU(U a, U b) { return _mm256_and_si256(a, b); }
    static U orU(U a, U b) { return _mm256_or_si256(a, b); }
    static U addU(U a, U b) { return _mm256_add_epi32(a, b); }
    static U subU(U a, U b) { return _mm256_sub_epi32(a, b); }
    static U shr(U a, int k) { return _mm256_srli_epi32(a, k); }
    static U shl(U a, int k) { return _mm256_slli_epi32(a, k); }
    static M gtU(U a, U b) { return asFloats(_mm256_cmpgt_epi32(a, b)); }
    static M eqU(U a, U b) { return asFloats(_mm256_cmpeq_epi32(a, b)); }
    static M orM(M m, M k) { return _mm256_or_ps(m, k); }
    static M andNotM(M m, M k) { return _mm256_andnot_ps(m, k); }
    static bool any(M m) { return !_mm256_testz_ps(m, m); }
    static U blendU(M m, U ifSet, U ifClear) {
        return _mm256_blendv_epi8(ifClear, ifSet, asBits(m));
    }
};
#endif

// The approximate reciprocal of the instruction, as a reciprocal source.
struct HardwareRcp {
    __m256 operator()(__m256 d, ptrdiff_t) const { return _mm256_rcp_ps(d); }
};

}  // namespace
}  // namespace qvx

#endif
