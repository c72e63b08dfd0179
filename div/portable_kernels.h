// The double and integer kernels in standard C++ (div_*_portable.cpp), with
// the SSE2 kernels' results: the public kernels on hosts that are not x86,
// and on x86 beside the SSE2 ones for the tests.
#ifndef QVX_DIV_PORTABLE_KERNELS_H
#define QVX_DIV_PORTABLE_KERNELS_H

#include <cstdint>

#include <qvx/kernels_f64_s32.h>

namespace qvx {
namespace portable {

int32_t divRowF64(const double* divisor, const double* dividend, double* dst, int32_t len);
int32_t divRowComplexF64(const QvxComplexF64* divisor, const QvxComplexF64* dividend,
                         QvxComplexF64* dst, int32_t len);
int32_t divRowS32Scaled(const int32_t* divisor, const int32_t* dividend, int32_t* dst, int32_t len,
                        int32_t scaleFactor);
int32_t divRowS32ByS16Scaled(const int16_t* divisor, const int32_t* dividend, int16_t* dst,
                             int32_t len, int32_t scaleFactor);

}  // namespace portable
}  // namespace qvx

#endif
