/* The calling thread's floating-point environment: MXCSR, the x87 control
 * and status words, a processor-independent description of the x87 words,
 * classification of doubles, and whether denormals-are-zero is supported.
 *
 * The MXCSR operations need SSE and fpIsDazSupported needs FXSAVE; neither
 * is tested here. x87 words are returned zero-extended to 32 bits. A
 * masked update sets a word to (value & mask) | (old & ~mask).
 *
 * Waiting: a waiting operation first lets a pending unmasked x87 exception
 * be raised (SIGFPE on Linux). The reads marked "not waiting" below pass it
 * by. Every operation that loads the x87 control word waits, however it
 * read the old one: the processor's FLDCW is a waiting instruction. A word
 * that unmasks an exception whose flag is already set raises nothing at
 * once; the exception is then pending, and the next waiting operation (or
 * x87 arithmetic) raises it. Clear the flags first
 * (fpGetAndClearX87Status) to unmask without one. */
#ifndef QVX_FP_ENV_H
#define QVX_FP_ENV_H

#include <stdint.h>

#include <qvx/export.h>
#include <qvx/status.h>

/* The x87 control word, or the x87 exception flags, independent of the
 * hardware bit positions. In a control word an exception bit means
 * "masked"; in a status word it means "has occurred". */
typedef uint32_t FpFlags;

#define qvxFpInexact ((FpFlags)0x00000001)
#define qvxFpUnderflow ((FpFlags)0x00000002)
#define qvxFpOverflow ((FpFlags)0x00000004)
#define qvxFpZeroDivide ((FpFlags)0x00000008)
#define qvxFpInvalid ((FpFlags)0x00000010)
#define qvxFpDenormal ((FpFlags)0x00080000)
#define qvxFpAllExceptions ((FpFlags)0x0008001F)

#define qvxFpRoundMask ((FpFlags)0x00000300)
#define qvxFpRoundNearest ((FpFlags)0x00000000)
#define qvxFpRoundDown ((FpFlags)0x00000100)
#define qvxFpRoundUp ((FpFlags)0x00000200)
#define qvxFpRoundZero ((FpFlags)0x00000300)

/* 0x30000 loads as 24 bits; reading back gives qvxFpPrecision24. */
#define qvxFpPrecisionMask ((FpFlags)0x00030000)
#define qvxFpPrecision64 ((FpFlags)0x00000000)
#define qvxFpPrecision53 ((FpFlags)0x00010000)
#define qvxFpPrecision24 ((FpFlags)0x00020000)

#define qvxFpInfinityControl ((FpFlags)0x00040000)

QVX_EXTERN_C_BEGIN

/* MXCSR. Rounding bits are 0x0000 nearest, 0x2000 down, 0x4000 up, 0x6000
 * toward zero. Each setter returns the previous MXCSR. The words the
 * setters load are first cut to the bits this processor supports (the
 * MXCSR_MASK that FXSAVE reports, or 0xFFBF where it reports 0): an
 * unsupported bit, such as any bit from 16 up that the mask lacks, or
 * denormals-are-zero (0x40) on a processor without it, is dropped and the
 * rest applied. */
QVX_API uint32_t fpResetMxcsr(void); /* MXCSR becomes 0x1F80 */
QVX_API uint32_t fpGetMxcsr(void);
QVX_API uint32_t fpSetMxcsrMasked(uint32_t value, uint32_t mask);
QVX_API void fpLoadMxcsr(uint32_t word);
/* Writes MXCSR only when its rounding field differs from rounding. */
QVX_API uint32_t fpSetMxcsrRounding(uint32_t rounding);

/* x87 control word. */
QVX_API uint32_t fpGetX87Control(void); /* not waiting */
/* Reads the word without waiting, then loads the update, which waits.
 * Returns the previous word. */
QVX_API uint32_t fpSetX87ControlMasked(uint32_t value, uint32_t mask);
QVX_API void fpLoadX87Control(uint32_t word); /* waits; low 16 bits used */
/* Waiting read; loads (word & ~mask) | value only when word & mask differs
 * from value, which must lie within mask. Returns the previous word. */
QVX_API uint32_t fpSetX87ControlIfChanged(uint32_t value, uint32_t mask);

/* x87 status word, not waiting; the second then clears the exception flags. */
QVX_API uint32_t fpGetX87Status(void);
QVX_API uint32_t fpGetAndClearX87Status(void);

/* Masked update of the x87 control word through its FpFlags description
 * (waiting read, then a load); returns the new description. Mask 0 reloads the current
 * settings. Bits without an FpFlags counterpart are loaded clear. */
QVX_API FpFlags fpSetControlFlags(FpFlags value, FpFlags mask);
/* The x87 exception flags: waiting read, or not waiting and then cleared. */
QVX_API FpFlags fpGetStatusFlags(void);
QVX_API FpFlags fpGetAndClearStatusFlags(void);

/* On the bit pattern: 1 for every NaN, signalling or quiet, either sign. */
QVX_API uint32_t fpIsNan(double x);
/* 0 for infinities and NaNs, else 1. */
QVX_API uint32_t fpIsFinite(double x);
/* 1 when the processor supports denormals-are-zero (MXCSR bit 6). */
QVX_API uint32_t fpIsDazSupported(void);

/* qvxStsOk where the host has MXCSR and the x87 control and status words
 * (x86); qvxStsCpuUnsupported elsewhere, where every helper above that
 * reads them gives 0 and none writes anything. */
QVX_API qvxStatus qvxFpControlAvailable(void);

QVX_EXTERN_C_END

#endif
