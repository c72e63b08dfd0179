// Small operations shared by the kernels compiled for the SSE family (SSE,
// SSSE3). Legacy SSE encodings: never include this in a file compiled for
// AVX. Everything here has internal linkage, so each kernel file keeps its
// own copy, compiled for its own set.
#ifndef QVX_DIV_SSE_OPS_H
#define QVX_DIV_SSE_OPS_H

#include <stdint.h>
#include <xmmintrin.h>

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

}  // namespace
}  // namespace qvx

#endif
