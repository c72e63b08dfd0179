/* Double-precision and scaled-integer row division. No code path calls
 * these kernels; they are used directly.
 *
 * Every kernel takes the divisor row, the dividend row, the destination
 * row and an element count (the scaled kernels add a scale factor), writes
 * all len results, also where divisors are zero, and returns non-zero when
 * it met a zero divisor, else 0; a count below 1 reads and writes nothing
 * and returns 0. Rows may start at any byte address; dst may be the divisor
 * row, or the dividend row where both have the same element type. The
 * pointers are not checked. */
#ifndef QVX_KERNELS_F64_S32_H
#define QVX_KERNELS_F64_S32_H

#include <stdint.h>

#include <qvx/export.h>

/* A complex number: the real part first. */
typedef struct QvxComplexF64 {
    double re;
    double im;
} QvxComplexF64;

QVX_EXTERN_C_BEGIN

/* dst[i] = dividend[i] / divisor[i] with one shared reciprocal per group of
 * four; not correctly rounded. Blocks whose divisor products are not finite
 * normal numbers, and the last len % 8 elements, are divided one by one. A
 * zero or NaN divisor gives the default NaN (dividend zero or NaN) or an
 * infinity with the dividend's sign, and a result of 1. */
QVX_API int32_t divRowF64(const double* divisor, const double* dividend, double* dst, int32_t len);

/* Complex dst[i] = dividend[i] / divisor[i], one shared reciprocal of the
 * norms per pair of elements. A divisor whose norm is zero or NaN gives the
 * default NaN in both parts; only a zero norm makes the result 1. */
QVX_API int32_t divRowComplexF64(const QvxComplexF64* divisor, const QvxComplexF64* dividend,
                                 QvxComplexF64* dst, int32_t len);

/* dst[i] = dividend[i] / divisor[i] * 2^-scaleFactor, rounded by the current
 * rounding mode and saturated to 32 bits. A zero divisor gives INT32_MAX,
 * INT32_MIN or 0 by the dividend's sign. divisor[i] * 2^scaleFactor must be a
 * normal double. */
QVX_API int32_t divRowS32Scaled(const int32_t* divisor, const int32_t* dividend, int32_t* dst,
                                int32_t len, int32_t scaleFactor);

/* The same with 16-bit divisors and results. Blocks of 8 share one division
 * between two divisors, so a quotient halfway between two integers may
 * round to either. 2^-scaleFactor must be a normal double. */
QVX_API int32_t divRowS32ByS16Scaled(const int16_t* divisor, const int32_t* dividend, int16_t* dst,
                                     int32_t len, int32_t scaleFactor);

QVX_EXTERN_C_END

#endif
