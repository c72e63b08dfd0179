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

/* The bits the ...Domain calls give: NumPy's flags for quotients that true
 * division would not give, at the positions of MXCSR's exception flags.
 * For every element whose divisor is not zero: a NaN quotient of operands
 * that are not NaN is invalid, an infinite quotient of finite operands
 * over, a zero quotient of a non-zero dividend by a finite divisor (both
 * finite) under. Unchecked: rows whose quotients overwrite an operand that
 * holds a zero, an infinity or a NaN found no memory for its copy; they are
 * divided but not checked. */
#define qvxDomainInvalid 0x1u
#define qvxDomainOver 0x8u
#define qvxDomainUnder 0x10u
#define qvxDomainUnchecked 0x100u

/* qvxiDivParallel with the domain check fused into its bands: the same
 * arguments, checks, status, bits, bands and MXCSR. Each row is checked
 * right after it is divided, on the thread that divided it (an operand
 * that the quotients overwrite is taken as it was before its row was
 * divided). Where the status is not negative, *domain gets the bits of
 * every row (0 for none); a null domain checks nothing, as
 * qvxiDivParallel. The check raises no floating-point flag. */
QVX_API qvxStatus qvxiDivParallelDomain(const float* divisor, int32_t divisorStep,
                                        const float* dividend, int32_t dividendStep, float* dst,
                                        int32_t dstStep, QvxSize size, int32_t threads,
                                        uint32_t* domain);

/* One row: dst[i] = dividend[i] / divisor[i] for i < len, through the
 * selected code path. */
QVX_API qvxStatus qvxDivVec(const float* divisor, const float* dividend, float* dst, int32_t len);

QVX_EXTERN_C_END

#endif
