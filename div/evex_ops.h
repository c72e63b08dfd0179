// The lane operations of div/lane_formulas.h on sixteen lanes: EVEX
// encodings of AVX512F, BW and VL, opmask registers for masks. Never
// include this in a file compiled for a narrower set. Everything here has
// internal linkage, so each file keeps its own copy, compiled for its own
// set.
#ifndef QVX_DIV_EVEX_OPS_H
#define QVX_DIV_EVEX_OPS_H

#include <immintrin.h>
#include <stdint.h>

namespace qvx {
namespace {  // NOLINT: internal linkage is the point of this header

// The arithmetic, with a pinned as the first source operand (see
// vex_ops.h); "v" reaches all 32 registers.
inline __m512 mulPs(__m512 a, __m512 b) {
    __m512 r;
    __asm__("vmulps %[b], %[a], %[r]" : [r] "=v"(r) : [a] "v"(a), [b] "vm"(b));
    return r;
}
inline __m512 addPs(__m512 a, __m512 b) {
    __m512 r;
    __asm__("vaddps %[b], %[a], %[r]" : [r] "=v"(r) : [a] "v"(a), [b] "vm"(b));
    return r;
}
inline __m512 subPs(__m512 a, __m512 b) {
    __m512 r;
    __asm__("vsubps %[b], %[a], %[r]" : [r] "=v"(r) : [a] "v"(a), [b] "vm"(b));
    return r;
}

struct Avx512Lanes {
    using V = __m512;
    using M = __mmask16;
    using U = __m512i;
    static constexpr int kLanes = 16;
    static V splat(uint32_t bits) { return _mm512_castsi512_ps(_mm512_set1_epi32(int(bits))); }
    static V load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
    static V mul(V a, V b) { return mulPs(a, b); }
    static V add(V a, V b) { return addPs(a, b); }
    static V sub(V a, V b) { return subPs(a, b); }
    static V div(V a, V b) { return _mm512_div_ps(a, b); }
    static V sq(V x) { return mulPs(x, x); }
    static M eqZero(V x) { return _mm512_cmp_ps_mask(x, _mm512_setzero_ps(), _CMP_EQ_OQ); }
    static int bits(M m) { return int(m); }
    static bool none(M m) { return m == 0; }
    static V select(M m, V ifSet, V ifClear) { return _mm512_mask_mov_ps(ifClear, m, ifSet); }
    static V orMasked(V x, M m, V y) {
        return _mm512_castsi512_ps(_mm512_mask_or_epi32(asBits(x), m, asBits(x), asBits(y)));
    }
    static V flipSign(V x) {
        return _mm512_castsi512_ps(_mm512_xor_si512(asBits(x), splatU(0x80000000)));
    }
    static U asBits(V x) { return _mm512_castps_si512(x); }
    static V asFloats(U x) { return _mm512_castsi512_ps(x); }
    static U splatU(uint32_t bits) { return _mm512_set1_epi32(int(bits)); }
    static U andU(U a, U b) { return _mm512_and_si512(a, b); }
    static U orU(U a, U b) { return _mm512_or_si512(a, b); }
    static U addU(U a, U b) { return _mm512_add_epi32(a, b); }
    static U subU(U a, U b) { return _mm512_sub_epi32(a, b); }
    static U shr(U a, int k) { return _mm512_srli_epi32(a, unsigned(k)); }
    static U shl(U a, int k) { return _mm512_slli_epi32(a, unsigned(k)); }
    static M gtU(U a, U b) { return _mm512_cmpgt_epi32_mask(a, b); }
    static M eqU(U a, U b) { return _mm512_cmpeq_epi32_mask(a, b); }
    static M orM(M m, M k) { return M(m | k); }
    static M andNotM(M m, M k) { return M(~m & k); }
    static bool any(M m) { return m != 0; }
    static U blendU(M m, U ifSet, U ifClear) { return _mm512_mask_mov_epi32(ifClear, m, ifSet); }
};

}  // namespace
}  // namespace qvx

#endif
