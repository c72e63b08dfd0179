// Small operations shared by the kernels compiled for the SSE family (SSE,
// SSSE3). Legacy SSE encodings: never include this in a file compiled for
// AVX. Everything here has internal linkage, so each kernel file keeps its
// own copy, compiled for its own set.
#ifndef QVX_DIV_SSE_OPS_H
#define QVX_DIV_SSE_OPS_H

#include <stddef.h>
#include <stdint.h>
#include <xmmintrin.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "div/lane_formulas.h"

namespace qvx {
namespace {  // NOLINT: internal linkage is the point of this header

// Multiplication, addition and subtraction with a as the first source
// operand: where both operands are NaNs, a's NaN is the result, and the
// compiler would otherwise be free to swap the operands of the commutative
// ones. Both operands in registers: a legacy SSE memory operand must be
// 16-byte aligned, and the compiler could otherwise fold an unaligned row
// load into the instruction.
inline __m128 mulPs(__m128 a, __m128 b) {
    __asm__("mulps %1, %0" : "+x"(a) : "x"(b));
    return a;
}
inline __m128 addPs(__m128 a, __m128 b) {
    __asm__("addps %1, %0" : "+x"(a) : "x"(b));
    return a;
}
inline __m128 subPs(__m128 a, __m128 b) {
    __asm__("subps %1, %0" : "+x"(a) : "x"(b));
    return a;
}
inline float mulSs(float a, float b) {
    __asm__("mulss %1, %0" : "+x"(a) : "x"(b));
    return a;
}
inline float addSs(float a, float b) {
    __asm__("addss %1, %0" : "+x"(a) : "x"(b));
    return a;
}

// Four elements of a row; Aligned only where the address is a multiple of 16.
template <bool Aligned>
inline __m128 load4(const float* p) {
    return Aligned ? _mm_load_ps(p) : _mm_loadu_ps(p);
}
template <bool Aligned>
inline void store4(float* p, __m128 v) {
    if (Aligned)
        _mm_store_ps(p, v);
    else
        _mm_storeu_ps(p, v);
}

// a * p[0..3]. Where the row is 16-byte aligned the multiplication reads it
// itself, which saves a load; a legacy SSE memory operand must be aligned.
template <bool Aligned>
inline __m128 mulPsLoad(__m128 a, const float* p) {
    if (Aligned) {
        __asm__("mulps %1, %0" : "+x"(a) : "m"(*reinterpret_cast<const __m128*>(p)));
        return a;
    }
    return mulPs(a, _mm_loadu_ps(p));
}

// MXCSR through the instructions themselves; the memory clobber keeps every
// row access, and so all arithmetic on row data, between a read at entry
// and the accesses at exit.
inline uint32_t readMxcsr() {
    uint32_t v;
    __asm__ volatile("stmxcsr %0" : "=m"(v) : : "memory");
    return v;
}
inline void writeMxcsr(uint32_t v) { __asm__ volatile("ldmxcsr %0" : : "m"(v) : "memory"); }

inline float floatFromBits(uint32_t bits) {
    float f;
    __builtin_memcpy(&f, &bits, sizeof f);
    return f;
}
inline uint32_t bitsFromFloat(float f) {
    uint32_t bits;
    __builtin_memcpy(&bits, &f, sizeof bits);
    return bits;
}

inline uintptr_t addressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The lane operations of div/lane_formulas.h on four lanes.
struct SseLanes {
    using V = __m128;
    using M = __m128;
    static constexpr int kLanes = 4;
    static V splat(uint32_t bits) { return _mm_set1_ps(floatFromBits(bits)); }
    static V load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, V v) { _mm_storeu_ps(p, v); }
    static V mul(V a, V b) { return mulPs(a, b); }
    static V add(V a, V b) { return addPs(a, b); }
    static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V div(V a, V b) { return _mm_div_ps(a, b); }
    static V sq(V x) { return _mm_mul_ps(x, x); }
    static M eqZero(V x) { return _mm_cmpeq_ps(x, _mm_setzero_ps()); }
    static int bits(M m) { return _mm_movemask_ps(m); }
    static bool none(M m) { return _mm_movemask_ps(m) == 0; }
    static V select(M m, V ifSet, V ifClear) {
        return _mm_or_ps(_mm_and_ps(m, ifSet), _mm_andnot_ps(m, ifClear));
    }
    static V orMasked(V x, M m, V y) { return _mm_or_ps(x, _mm_and_ps(m, y)); }
    static V flipSign(V x) { return _mm_xor_ps(x, splat(0x80000000)); }
};

#if defined(__SSE2__)
// The same with the constants made as integer vectors, and (PinnedSub) the
// subtraction written out too. The results are the same; the code differs
// where a kernel's schedule depends on it.
struct SseLanesIntConst : SseLanes {
    static V splat(uint32_t bits) { return _mm_castsi128_ps(_mm_set1_epi32(int(bits))); }
    static V flipSign(V x) { return _mm_xor_ps(x, splat(0x80000000)); }
};
struct SseLanesPinnedSub : SseLanesIntConst {
    static V sub(V a, V b) { return subPs(a, b); }
};

// With SSE2's 32-bit integer lanes besides, for the formulas on patterns.
struct Sse2Lanes : SseLanes {
    using U = __m128i;
    static U asBits(V x) { return _mm_castps_si128(x); }
    static V asFloats(U x) { return _mm_castsi128_ps(x); }
    static U splatU(uint32_t bits) { return _mm_set1_epi32(int(bits)); }
    static U andU(U a, U b) { return _mm_and_si128(a, b); }
    static U orU(U a, U b) { return _mm_or_si128(a, b); }
    static U addU(U a, U b) { return _mm_add_epi32(a, b); }
    static U subU(U a, U b) { return _mm_sub_epi32(a, b); }
    static U shr(U a, int k) { return _mm_srli_epi32(a, k); }
    static U shl(U a, int k) { return _mm_slli_epi32(a, k); }
    static M gtU(U a, U b) { return _mm_castsi128_ps(_mm_cmpgt_epi32(a, b)); }
    static M eqU(U a, U b) { return _mm_castsi128_ps(_mm_cmpeq_epi32(a, b)); }
    static M orM(M m, M k) { return _mm_or_ps(m, k); }
    static M andNotM(M m, M k) { return _mm_andnot_ps(m, k); }
    static bool any(M m) { return _mm_movemask_ps(m) != 0; }
    static U blendU(M m, U ifSet, U ifClear) {
        return asBits(select(m, asFloats(ifSet), asFloats(ifClear)));
    }
};
#endif

// One float for the per-element ways of lane_formulas.h. sub is the
// compiler's: no operand order to keep.
struct SseOne {
    static float mul(float a, float b) { return mulSs(a, b); }
    static float add(float a, float b) { return addSs(a, b); }
    static float sub(float a, float b) { return a - b; }
    static float div(float a, float b) {
        return _mm_cvtss_f32(_mm_div_ss(_mm_set_ss(a), _mm_set_ss(b)));
    }
    static float fromBits(uint32_t bits) { return floatFromBits(bits); }
    static uint32_t toBits(float x) { return bitsFromFloat(x); }
    // CMPEQSS and CMPUNORDSS: zero (a denormal too under denormals-are-zero)
    // or a NaN.
    static bool zeroOrNan(float x) {
        const __m128 v = _mm_set_ss(x);
        return (_mm_movemask_ps(
                    _mm_or_ps(_mm_cmpeq_ss(v, _mm_setzero_ps()), _mm_cmpunord_ss(v, v))) &
                1) != 0;
    }
    // Ordered comparison with +0.0 (COMISS): a NaN operand raises the
    // invalid-operation flag.
    static ZeroOrder orderToZero(float x) {
        bool zf, pf, cf;
        __asm__("comiss %3, %4"
                : "=@ccz"(zf), "=@ccp"(pf), "=@ccc"(cf)
                : "x"(_mm_setzero_ps()), "x"(_mm_set_ss(x)));
        if (pf) return ZeroOrder::Unordered;
        if (zf) return ZeroOrder::Equal;
        return cf ? ZeroOrder::Less : ZeroOrder::Greater;
    }
    // UCOMISS: zero, or unordered.
    static bool equalOrUnorderedToZero(float x) {
        bool equalOrUnordered;
        __asm__("ucomiss %1, %2" : "=@ccz"(equalOrUnordered) : "x"(0.0f), "x"(x));
        return equalOrUnordered;
    }
};

// The approximate reciprocal of the instruction, as a reciprocal source.
struct HardwareRcp {
    __m128 operator()(__m128 d, ptrdiff_t) const { return _mm_rcp_ps(d); }
};

}  // namespace
}  // namespace qvx

#endif
