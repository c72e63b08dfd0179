/* Further single-precision row kernels: a scalar dividend over a row, and
 * complex division. Each takes (divisor, dividend, dst, len) like the row
 * kernels behind qvxiDiv: non-null rows at any byte address (not checked),
 * every quotient written, dst may be either source row. A len below 1
 * reads and writes nothing and returns 0. */
#ifndef QVX_KERNELS_F32_H
#define QVX_KERNELS_F32_H

#include <stdint.h>

#include <qvx/export.h>

/* A complex element: real part first, then imaginary part (8 bytes). */
typedef struct QvxComplexF32 {
    float re;
    float im;
} QvxComplexF32;

QVX_EXTERN_C_BEGIN

/* dst[i] = *dividend / divisor[i], needs SSE. The value is read once, before
 * anything is written, so it may lie in either row. Returns 1 when a divisor
 * was zero (+0 or -0), else 0. */
QVX_API int32_t divScalarByRowRcp(const float* divisor, const float* dividend, float* dst,
                                  int32_t len);

/* dst[i] = dividend[i] / divisor[i] over complex elements, by an approximate
 * reciprocal of the squared magnitude refined by one Newton step; needs SSE.
 * A divisor whose squared magnitude is zero gives NaN parts. Returns 0 when
 * there was none, else the OR over all groups of four of the lane masks of
 * such divisors. */
QVX_API int32_t divRowComplexRcp(const QvxComplexF32* divisor, const QvxComplexF32* dividend,
                                 QvxComplexF32* dst, int32_t len);

/* dst[i] = dividend[i] / divisor[i] over complex elements, needs SSSE3.
 * Exact division at the row's edges and in blocks of 8 that hold a zero,
 * denormal or negative-NaN norm; a refined reciprocal in the other blocks.
 * A norm counted as zero gives NaN parts: a zero norm anywhere, and a NaN
 * norm in an element divided alone (the first element when dst lies 8
 * bytes past a 16-byte boundary, and the last one when an odd number
 * remains after it). Returns non-zero when a norm was counted as zero,
 * else 0. When one was and the invalid flag of MXCSR was clear at entry,
 * the flag is clear at exit, whichever element of the call raised it;
 * otherwise MXCSR is left as the arithmetic leaves it. */
QVX_API int32_t divRowComplexGuarded(const QvxComplexF32* divisor, const QvxComplexF32* dividend,
                                     QvxComplexF32* dst, int32_t len);

QVX_EXTERN_C_END

#endif
