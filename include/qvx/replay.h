/* Another processor's quotients: a processor's approximate reciprocal as a
 * value (built in, captured here, or loaded from its file), and the replay
 * of every path's division and of the further single-precision kernels
 * with that reciprocal. The replay runs on any processor with SSE2, for
 * every path, and writes the bits and returns the status the kernel would
 * on a processor with that reciprocal, for rows at the stated addresses. */
#ifndef QVX_REPLAY_H
#define QVX_REPLAY_H

#include <stdint.h>

#include <qvx/export.h>
#include <qvx/kernels_f32.h>
#include <qvx/status.h>

/* A processor's approximate reciprocal (RCPPS and, where measured, its
 * 256-bit form VRCPPS). Opaque; owned by the caller except the built-in
 * exact one, which qvxReciprocalFree ignores. */
typedef struct QvxReciprocal QvxReciprocal;

/* Kinds of reciprocal. */
enum {
    qvxRcpExact = 1, /* 1/x correctly rounded under the caller's MXCSR, as emulators give */
    qvxRcpTable = 2  /* a table of the top significand bits with fixed edges (captured) */
};

/* The forms a reciprocal describes: bit 0 the 128-bit instruction (every
 * path but avx), bit 1 the 256-bit one (path avx). */
enum { qvxRcpForm128 = 1, qvxRcpForm256 = 2 };

/* What a reciprocal says of itself and of where it was captured. The
 * processor fields are 0 and the brand empty for the exact reciprocal. */
typedef struct QvxReciprocalInfo {
    int32_t kind;                    /* qvxRcpExact or qvxRcpTable */
    int32_t forms;                   /* qvxRcpForm128 | qvxRcpForm256 where described */
    int32_t formsShareTable;         /* 1 when both forms have one table */
    uint32_t vendor[3];              /* CPUID leaf 0: EBX, EDX, ECX */
    uint32_t signature;              /* CPUID leaf 1: EAX */
    int32_t family, model, stepping; /* from the signature, extended fields included */
    char brand[49];                  /* CPUID leaves 0x80000002 to 4, NUL-terminated */
    int32_t indexBits;               /* table: significand bits that index it (12) */
    int32_t resultBits;              /* table: significand bits of each entry (12) */
    int32_t zeroFromExponent; /* table: biased exponent from which the result is a signed zero */
} QvxReciprocalInfo;

/* The rows' byte addresses modulo 32 at which the replayed call saw them
 * (for an image, its first row's): grouping follows them. Each 0 to 31. */
typedef struct QvxRowResidues {
    int32_t divisor;
    int32_t dividend;
    int32_t dst;
} QvxRowResidues;

QVX_EXTERN_C_BEGIN

/* The built-in exact reciprocal; never null. */
QVX_API const QvxReciprocal* qvxReciprocalExact(void);

/* This processor's reciprocal, measured (RCPPS, and VRCPPS where AVX runs),
 * built as a table and checked on every exponent, every table entry and
 * several low-bit patterns of each. qvxStsRcpNotTabular where it does not
 * fit the table's form (an emulator's reciprocal does not: use the exact
 * one), qvxStsNoCodePath without SSE. *out is set only on success. */
QVX_API qvxStatus qvxReciprocalCapture(QvxReciprocal** out);

/* Proves a reciprocal against this processor's instruction of one form on
 * the inputs first .. first + count - 1 (bit patterns; count 0 means all
 * 2^32 from first up, wrapping). qvxStsOk, or qvxStsRcpNotTabular with the
 * first differing pattern in *mismatch (may be null); the same for the
 * exact reciprocal, which no table proves. qvxStsCpuUnsupported where the
 * processor cannot run that form, qvxStsRcpNoWideForm where the reciprocal
 * lacks it. Threads may check disjoint ranges at once. */
QVX_API qvxStatus qvxReciprocalCheck(const QvxReciprocal* rcp, int32_t form, uint32_t first,
                                     uint32_t count, uint32_t* mismatch);

/* Loads a reciprocal from its file's bytes or from a file. Errors:
 * qvxStsRcpBadFormat (not such a file, truncated, a field out of range),
 * qvxStsRcpBadVersion, qvxStsRcpBadChecksum, qvxStsRcpFileError (the file
 * cannot be read, or no memory can be had for the value). *out is set only
 * on success. */
QVX_API qvxStatus qvxReciprocalLoad(const void* data, int32_t size, QvxReciprocal** out);
QVX_API qvxStatus qvxReciprocalLoadFile(const char* path, QvxReciprocal** out);

/* Reciprocal files by name. The installed ones live in share/qvx/reciprocals
 * of qvx's prefix: qvxReciprocalFolder gives the nearest such folder above
 * the library's own file (up to four folders up; the build tree keeps one
 * too), else the one of the prefix qvx was configured for, whether or not
 * it exists. qvxReciprocalFind gives the file a name stands for: the name
 * itself where that is an existing file, else, for a name without a folder
 * separator, NAME or NAME.qvxrcp in that folder; qvxStsRcpFileError (errno
 * ENOENT) where there is none. Both write the NUL-terminated path to
 * buffer and its size, the NUL included, to *size; buffer may be null to
 * ask for the size, and one too small is qvxStsOutOfRange. */
QVX_API qvxStatus qvxReciprocalFolder(char* buffer, int32_t capacity, int32_t* size);
QVX_API qvxStatus qvxReciprocalFind(const char* name, char* buffer, int32_t capacity,
                                    int32_t* size);

/* The file's bytes: *size gets their count; they are written only where
 * buffer is not null and capacity holds them (else qvxStsOutOfRange).
 * SaveFile writes them to a new file in the target's folder, flushes it to
 * the disk and renames it over path: path then names either what it named
 * before or the whole new file. A symbolic link is followed (the file it
 * names is replaced, the link stays); a path that names a directory, a
 * device, a pipe, a dangling link, any other file that is not a regular
 * file, or a file that cannot be opened for writing is refused. Failures
 * give qvxStsRcpFileError (errno says why) and remove only the new file:
 * nothing that existed before disappears or changes. */
QVX_API qvxStatus qvxReciprocalSave(const QvxReciprocal* rcp, void* buffer, int32_t capacity,
                                    int32_t* size);
QVX_API qvxStatus qvxReciprocalSaveFile(const QvxReciprocal* rcp, const char* path);

QVX_API qvxStatus qvxReciprocalGetInfo(const QvxReciprocal* rcp, QvxReciprocalInfo* info);

/* The reciprocal of x in one form, as that processor's instruction gives
 * it (the exact one under the calling thread's MXCSR). Needs SSE2. */
QVX_API qvxStatus qvxReciprocalOf(const QvxReciprocal* rcp, int32_t form, float x, float* r);

/* 1 when both describe the same results in every form both describe. */
QVX_API int32_t qvxReciprocalSameResults(const QvxReciprocal* a, const QvxReciprocal* b);

QVX_API void qvxReciprocalFree(QvxReciprocal* rcp);

/* qvxiDiv and qvxDivVec as path `path` (0 to 5) gives them on a processor
 * with reciprocal rcp, for rows at residues (null: where they are now).
 * Checks: path (qvxStsOutOfRange), rcp (qvxStsNullPtr), residues
 * (qvxStsOutOfRange), then qvxiDiv's own in its order, then whether rcp
 * has the form the path uses (qvxStsRcpNoWideForm), whether this
 * processor has SSE2 (qvxStsNoSse2), then overlap: a destination row that
 * overlaps the input row of its own index other than in place (the same
 * address and residue) is qvxStsReplayOverlap, since the kernel's bits
 * there follow its order of reads and writes; rows of other indices may
 * overlap (rows are replayed in order, each finished before the next). A
 * failing check writes nothing.
 * Quotients follow the caller's MXCSR (rounding, denormals-are-zero,
 * flush-to-zero), as the kernels' do; MXCSR is left as found. On hosts that
 * are not x86 they follow the C rounding mode (fegetround), with DAZ and
 * FTZ off. */
QVX_API qvxStatus qvxiDivReplay(int32_t path, const QvxReciprocal* rcp,
                                const QvxRowResidues* residues, const float* divisor,
                                int32_t divisorStep, const float* dividend, int32_t dividendStep,
                                float* dst, int32_t dstStep, QvxSize size);
/* qvxiDivReplay on several threads, in the bands qvxiDivParallel uses and
 * under its rules: threads as qvxiDivParallel takes them (0 every core, 1
 * the caller's thread only, below 0 qvxStsOutOfRange after the replay's
 * checks); the caller's thread alone for small images, destination rows
 * over rows of another index, or unmasked exceptions. The bits and status
 * of one qvxiDivReplay call; MXCSR is left as found. */
QVX_API qvxStatus qvxiDivReplayParallel(int32_t path, const QvxReciprocal* rcp,
                                        const QvxRowResidues* residues, const float* divisor,
                                        int32_t divisorStep, const float* dividend,
                                        int32_t dividendStep, float* dst, int32_t dstStep,
                                        QvxSize size, int32_t threads);
/* qvxiDivReplayParallel with qvxiDivParallelDomain's check in its bands:
 * the same checks, status and bits; where the status is not negative,
 * *domain gets the qvxDomain... bits of the replayed quotients (null:
 * no check). */
QVX_API qvxStatus qvxiDivReplayParallelDomain(int32_t path, const QvxReciprocal* rcp,
                                              const QvxRowResidues* residues, const float* divisor,
                                              int32_t divisorStep, const float* dividend,
                                              int32_t dividendStep, float* dst, int32_t dstStep,
                                              QvxSize size, int32_t threads, uint32_t* domain);
QVX_API qvxStatus qvxDivVecReplay(int32_t path, const QvxReciprocal* rcp,
                                  const QvxRowResidues* residues, const float* divisor,
                                  const float* dividend, float* dst, int32_t len);

/* The same with the MXCSR of the replayed call named: its rounding control
 * (bits 13 and 14), denormals-are-zero (bit 6) and flush-to-zero (bit 15)
 * are honoured, its masks and flags ignored (the replay raises nothing), so
 * that a call made on an x86 processor can be replayed as it was on any
 * host. A bit above 15 set: qvxStsOutOfRange, checked after residues,
 * nothing written. The caller's MXCSR is left as found. */
QVX_API qvxStatus qvxiDivReplayWithCsr(int32_t path, const QvxReciprocal* rcp,
                                       const QvxRowResidues* residues, uint32_t mxcsr,
                                       const float* divisor, int32_t divisorStep,
                                       const float* dividend, int32_t dividendStep, float* dst,
                                       int32_t dstStep, QvxSize size);
QVX_API qvxStatus qvxDivVecReplayWithCsr(int32_t path, const QvxReciprocal* rcp,
                                         const QvxRowResidues* residues, uint32_t mxcsr,
                                         const float* divisor, const float* dividend, float* dst,
                                         int32_t len);

/* The further kernels of <qvx/kernels_f32.h> replayed: *result gets what
 * the kernel returns. Statuses: qvxStsNullPtr (rcp, a row or result),
 * qvxStsOutOfRange (residues), qvxStsBadSize (len below 1; nothing is
 * written, *result included), qvxStsNoSse2, qvxStsReplayOverlap (dst
 * overlaps an input row other than in place; the scalar kernel's one
 * dividend may overlap it); else qvxStsOk. The double and
 * integer kernels use no reciprocal and give the same bits everywhere. */
QVX_API qvxStatus qvxDivScalarByRowRcpReplay(const QvxReciprocal* rcp,
                                             const QvxRowResidues* residues, const float* divisor,
                                             const float* dividend, float* dst, int32_t len,
                                             int32_t* result);
QVX_API qvxStatus qvxDivRowComplexRcpReplay(const QvxReciprocal* rcp,
                                            const QvxRowResidues* residues,
                                            const QvxComplexF32* divisor,
                                            const QvxComplexF32* dividend, QvxComplexF32* dst,
                                            int32_t len, int32_t* result);
QVX_API qvxStatus qvxDivRowComplexGuardedReplay(const QvxReciprocal* rcp,
                                                const QvxRowResidues* residues,
                                                const QvxComplexF32* divisor,
                                                const QvxComplexF32* dividend, QvxComplexF32* dst,
                                                int32_t len, int32_t* result);
/* The further replays with the MXCSR named, as qvxiDivReplayWithCsr. */
QVX_API qvxStatus qvxDivScalarByRowRcpReplayWithCsr(const QvxReciprocal* rcp,
                                                    const QvxRowResidues* residues, uint32_t mxcsr,
                                                    const float* divisor, const float* dividend,
                                                    float* dst, int32_t len, int32_t* result);
QVX_API qvxStatus qvxDivRowComplexRcpReplayWithCsr(const QvxReciprocal* rcp,
                                                   const QvxRowResidues* residues, uint32_t mxcsr,
                                                   const QvxComplexF32* divisor,
                                                   const QvxComplexF32* dividend,
                                                   QvxComplexF32* dst, int32_t len,
                                                   int32_t* result);
QVX_API qvxStatus qvxDivRowComplexGuardedReplayWithCsr(const QvxReciprocal* rcp,
                                                       const QvxRowResidues* residues,
                                                       uint32_t mxcsr, const QvxComplexF32* divisor,
                                                       const QvxComplexF32* dividend,
                                                       QvxComplexF32* dst, int32_t len,
                                                       int32_t* result);

/* The process-wide (path, reciprocal) pair whose replay qvxiDiv, qvxDivVec
 * and the further single-precision kernels are on hosts that are not x86
 * (on x86 they run the processor's own kernels; the pair is only kept and
 * reported). By default path 5 with the built-in reciprocal, the committed
 * capture's (the path its processor selects natively). The environment
 * variable QVX_REPLAY_PAIR, read at the pair's first use, sets it: "PATH"
 * or "PATH:FILE", FILE a reciprocal file or "exact"; a value it cannot use
 * leaves the default in force, and qvxGetReplayPair then returns that
 * value's status (qvxStsOutOfRange, a load status, qvxStsRcpNoWideForm).
 * qvxSetReplayPair replaces the pair for later divisions; the library
 * keeps its own copy of rcp (null: the built-in one). Errors:
 * qvxStsOutOfRange (path), qvxStsRcpNoWideForm (path 5 without the 256-bit
 * form), qvxStsRcpFileError (no memory). */
QVX_API qvxStatus qvxSetReplayPair(int32_t path, const QvxReciprocal* rcp);
QVX_API qvxStatus qvxGetReplayPair(int32_t* path, const QvxReciprocal** rcp);

QVX_EXTERN_C_END

#endif
