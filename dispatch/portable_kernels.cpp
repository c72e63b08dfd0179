// Hosts that are not x86: the public double and integer kernels are their
// portable forms (div/div_*_portable.cpp).
#include "div/portable_kernels.h"

#include <qvx/kernels_f64_s32.h>

extern "C" {

// The qvx::portable qualifier keeps this from calling itself: a bare divRowF64 here would name
// this very function and recurse without end.
QVX_API int32_t divRowF64(const double* divisor, const double* dividend, double* dst, int32_t len) {
    return qvx::portable::divRowF64(divisor, dividend, dst, len);
}
QVX_API int32_t divRowComplexF64(const QvxComplexF64* divisor, const QvxComplexF64* dividend,
                                 QvxComplexF64* dst, int32_t len) {
    return qvx::portable::divRowComplexF64(divisor, dividend, dst, len);
}
// Neither len nor scaleFactor is range-checked at this level; both reach the portable form as
// given.
QVX_API int32_t divRowS32Scaled(const int32_t* divisor, const int32_t* dividend, int32_t* dst,
                                int32_t len, int32_t scaleFactor) {
    return qvx::portable::divRowS32Scaled(divisor, dividend, dst, len, scaleFactor);
}
// Only the dividend is 32-bit: eight elements take 32 bytes there but 16 in divisor and in dst.
QVX_API int32_t divRowS32ByS16Scaled(const int16_t* divisor, const int32_t* dividend, int16_t* dst,
                                     int32_t len, int32_t scaleFactor) {
    return qvx::portable::divRowS32ByS16Scaled(divisor, dividend, dst, len, scaleFactor);
}

}  // extern "C"
