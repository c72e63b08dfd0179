// The row kernels behind qvxiDiv. Each is compiled for its own instruction
// set in a file of its own; only baseline code includes this header.
//
// Contract: kernel(divisor, dividend, dst, len) with non-null rows at any
// byte address and len >= 1 (the caller checks both). It writes len
// quotients, also where divisors are zero, and returns 1 when it met a zero
// divisor, else 0. dst may be either source row.
#ifndef QVX_DIV_ROW_KERNELS_H
#define QVX_DIV_ROW_KERNELS_H

#include <cstdint>

namespace qvx {

using RowKernel = int32_t (*)(const float* divisor, const float* dividend, float* dst, int32_t len);

// SSE: paths base, sse2 and sse41.
int32_t divRowRcp(const float* divisor, const float* dividend, float* dst, int32_t len);
// SSSE3: paths ssse3 and ssse3-movbe.
int32_t divRowGuarded(const float* divisor, const float* dividend, float* dst, int32_t len);
// AVX: path avx.
int32_t divRowRcpWide(const float* divisor, const float* dividend, float* dst, int32_t len);

}  // namespace qvx

#endif
