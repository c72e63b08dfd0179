// The row kernels behind qvxiDiv. Each is compiled for its own instruction
// set in a file of its own (CMakeLists.txt names the set), which includes
// this header for its declaration; the registry runs them. Declarations
// only, so it brings no code into any file.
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

int32_t divRowRcp(const float* divisor, const float* dividend, float* dst, int32_t len);
int32_t divRowGuarded(const float* divisor, const float* dividend, float* dst, int32_t len);
int32_t divRowRcpWide(const float* divisor, const float* dividend, float* dst, int32_t len);

}  // namespace qvx

#endif
