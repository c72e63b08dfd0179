// Small operations of the kernels compiled for AVX: VEX encodings, the
// 256-bit counterparts of sse_ops.h. Never include this in a file compiled
// for a narrower set. Everything here has internal linkage, so each kernel
// file keeps its own copy, compiled for its own set.
#ifndef QVX_DIV_VEX_OPS_H
#define QVX_DIV_VEX_OPS_H

#include <immintrin.h>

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

}  // namespace
}  // namespace qvx

#endif
