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

/* One row: dst[i] = dividend[i] / divisor[i] for i < len, through the
 * selected code path. */
QVX_API qvxStatus qvxDivVec(const float* divisor, const float* dividend, float* dst, int32_t len);

QVX_EXTERN_C_END

#endif
