/* Status codes and the region type shared by every public operation. */
#ifndef QVX_STATUS_H
#define QVX_STATUS_H

#include <stdint.h>

#include <qvx/export.h>

/* 0 is success, positive values are warnings (the work was done), negative
 * values are errors (nothing was read or written). */
typedef int32_t qvxStatus;

enum {
    qvxStsOk = 0,
    qvxStsZeroDivisor = 6,      /* a zero divisor was met; every quotient is written */
    qvxStsForeignVendor = 20,   /* no CPUID, or another vendor; a path is stored all the same */
    qvxStsUnknownCpuType = 21,  /* forced selection with a code outside its table */
    qvxStsCpuUnsupported = 36,  /* the processor lacks what a path needs, or cannot be queried */
    qvxStsBadSize = -6,         /* a width, height or element count below 1 */
    qvxStsNullPtr = -8,         /* a null pointer argument */
    qvxStsOutOfRange = -11,     /* an argument outside its range (a path index) */
    qvxStsNoCodePath = -16,     /* the processor cannot run any division path (it lacks SSE) */
    qvxStsBadStep = -14,        /* a row step below 1 */
    qvxStsNoSse2 = -40,         /* the replay needs SSE2, which the processor lacks */
    qvxStsRcpFileError = -41,   /* a reciprocal file cannot be read or written */
    qvxStsRcpBadFormat = -42,   /* not a reciprocal file, truncated, or a field out of range */
    qvxStsRcpBadVersion = -43,  /* a reciprocal file of a version this library does not read */
    qvxStsRcpBadChecksum = -44, /* a reciprocal file whose checksum does not match */
    qvxStsRcpNotTabular = -45,  /* a processor's reciprocal that the table's form cannot hold */
    qvxStsRcpNoWideForm = -46,  /* the reciprocal lacks the 256-bit form that path avx uses */
    qvxStsReplayOverlap = -47   /* a replayed destination row overlaps its input row partly */
};

/* Region of an image: elements per row, then rows. */
typedef struct QvxSize {
    int32_t width;
    int32_t height;
} QvxSize;

QVX_EXTERN_C_BEGIN

/* A constant, readable description of a status code; "unknown status" for
 * values that are not codes of this library. Never null. */
QVX_API const char* qvxGetStatusString(qvxStatus status);
/* The code's identifier, such as "qvxStsOk"; NULL for values that are not
 * codes of this library. */
QVX_API const char* qvxGetStatusName(qvxStatus status);

QVX_EXTERN_C_END

#endif
