/* Element-wise division of single-precision images. */
#ifndef QVX_DIV_H
#define QVX_DIV_H

#include <stdint.h>

#include <qvx/export.h>
#include <qvx/status.h>

QVX_EXTERN_C_BEGIN

/* dst = dividend / divisor, element by element, over a size.width by
 * size.height region. Note the order: the divisor image comes first. Steps
 * are bytes between row starts and must be at least 1. Returns
 * qvxStsNullPtr, qvxStsBadSize or qvxStsBadStep (checked in that order,
 * nothing touched), qvxStsZeroDivisor when a divisor was zero (every element
 * is still written), else qvxStsOk. After a selection on a processor that
 * runs no path (one without SSE), valid arguments give qvxStsNoCodePath and
 * nothing is touched. */
QVX_API qvxStatus qvxiDiv(const float* divisor, int32_t divisorStep, const float* dividend,
                          int32_t dividendStep, float* dst, int32_t dstStep, QvxSize size);

/* qvxiDiv on up to `threads` threads, the caller's included, in bands of
 * rows: the same checks, status and bits as qvxiDiv, on the path qvxiDiv
 * would take at the call (read once). threads 0 means the cores this
 * process may run on, 1 the calling thread alone; more threads than rows or
 * than the library's most (64) are fewer. A thread count below 0 gives
 * qvxStsOutOfRange, after the other checks, touching nothing. The call
 * divides on the calling thread alone below 524288 elements (above, each
 * thread gets 65536 elements at least), where a destination row overlaps
 * another row of any image, and where MXCSR unmasks an exception; the
 * exception flags are left as qvxiDiv would leave them. */
QVX_API qvxStatus qvxiDivParallel(const float* divisor, int32_t divisorStep, const float* dividend,
                                  int32_t dividendStep, float* dst, int32_t dstStep, QvxSize size,
                                  int32_t threads);

/* One row: dst[i] = dividend[i] / divisor[i] for i < len, through the
 * selected code path. */
QVX_API qvxStatus qvxDivVec(const float* divisor, const float* dividend, float* dst, int32_t len);

QVX_EXTERN_C_END

#endif
