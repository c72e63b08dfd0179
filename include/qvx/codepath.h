/* Processor feature query and code-path selection. */
#ifndef QVX_CODEPATH_H
#define QVX_CODEPATH_H

#include <stdint.h>

#include <qvx/export.h>
#include <qvx/status.h>

typedef uint64_t QvxFeatureMask;

#define qvxFeatMmx ((QvxFeatureMask)0x1)
#define qvxFeatSse ((QvxFeatureMask)0x2)
#define qvxFeatSse2 ((QvxFeatureMask)0x4)
#define qvxFeatSse3 ((QvxFeatureMask)0x8)
#define qvxFeatSsse3 ((QvxFeatureMask)0x10)
#define qvxFeatMovbe ((QvxFeatureMask)0x20)
#define qvxFeatSse41 ((QvxFeatureMask)0x40)
#define qvxFeatSse42 ((QvxFeatureMask)0x80)
#define qvxFeatAvx ((QvxFeatureMask)0x100)
#define qvxFeatAvxOs ((QvxFeatureMask)0x200) /* the OS saves the SSE and AVX register state */
#define qvxFeatAes ((QvxFeatureMask)0x400)
#define qvxFeatPclmulqdq ((QvxFeatureMask)0x800)
#define qvxFeatFamily11Ext ((QvxFeatureMask)0x1000)

/* Put this value in the mask variable to make qvxGetCpuFeatures run CPUID
 * with leaf regs[0] and sub-leaf regs[2] instead of leaf 1. Its low half is
 * "CPID" and its high half "REQ!" in ASCII, little-endian. */
#define cpuidRequestTag ((QvxFeatureMask)0x2151455244495043ull)

QVX_EXTERN_C_BEGIN

/* Writes the processor's feature mask to *mask (whose previous content is
 * read first as the request word) and, when regs is not null, one CPUID
 * register set (EAX, EBX, ECX, EDX) to regs[0..3]. Returns
 * qvxStsCpuUnsupported without touching anything on a processor without
 * CPUID, qvxStsNullPtr for a null mask, else qvxStsOk. */
QVX_API qvxStatus qvxGetCpuFeatures(QvxFeatureMask* mask, uint32_t* regs);

/* Automatic selection from the processor's features. Every outcome stores a
 * usable path; the status tells how it was reached. */
QVX_API qvxStatus qvxSelectCodePath(void);
/* Forced selection by processor-type code; -1 means automatic. */
QVX_API qvxStatus qvxSelectCodePathByType(int32_t cpuType);
/* The forced selection with the processor checked in the same call: for a
 * code in the table whose path this processor (or, for the AVX state, its
 * OS) cannot run, returns qvxStsCpuUnsupported and changes nothing, so an
 * unrunnable path is never stored, not even for a moment. Otherwise as
 * qvxSelectCodePathByType, -1 included. */
QVX_API qvxStatus qvxSelectCodePathByTypeChecked(int32_t cpuType);
QVX_API qvxStatus qvxInitCodePath(void);
QVX_API qvxStatus qvxInitCodePathByType(int32_t cpuType);

QVX_API qvxStatus qvxSetEnabledFeatures(QvxFeatureMask features);
QVX_API QvxFeatureMask qvxGetEnabledFeatures(void);
/* 1 when every bit of features is enabled (so 1 for 0), else 0. */
QVX_API uint32_t qvxAreFeaturesEnabled(QvxFeatureMask features);

/* Type code 70 names the wide-vector processors; the automatic selection
 * takes the wide-vector path only while that type is permitted. */
QVX_API qvxStatus qvxPermitCpuType(int32_t cpuType);
QVX_API uint32_t qvxIsCpuTypePermitted(int32_t cpuType);

/* The running path: the index (0 to 5) the next division runs, and the
 * short name of a path (the names qvxinfo prints); NULL outside 0 to 5.
 * On a processor without SSE the automatic selection stores path 0, and the
 * index reports 0, but no path's kernel can run there: the divisions
 * return qvxStsNoCodePath until a selection finds a runnable path. */
QVX_API int32_t qvxGetCodePathIndex(void);
QVX_API const char* qvxGetCodePathName(int32_t index);
/* Makes path `index` the running one, with the enabled features its
 * automatic selection sets. Checks the processor first: returns
 * qvxStsCpuUnsupported where it (or its OS, for the AVX state) lacks what
 * the path needs, qvxStsOutOfRange outside 0 to 5, and changes nothing in
 * either case. */
QVX_API qvxStatus qvxSetCodePathIndex(int32_t index);

/* Names for reports. Bit `bit` (0 to 63) of a QvxFeatureMask: its macro's
 * identifier ("qvxFeatSse41") and a short label ("SSE4.1"); NULL for bits
 * that name no feature. A path's one-line description, the name of the row
 * kernel it runs ("divRowRcp"; paths that share a kernel give the same
 * name), and the features the processor must report for qvxSetCodePathIndex
 * to accept it; NULL and 0 outside 0 to 5. */
QVX_API const char* qvxGetFeatureName(int32_t bit);
QVX_API const char* qvxGetFeatureLabel(int32_t bit);
QVX_API const char* qvxGetCodePathDescription(int32_t index);
QVX_API const char* qvxGetCodePathKernel(int32_t index);
QVX_API QvxFeatureMask qvxGetCodePathRequirements(int32_t index);

QVX_EXTERN_C_END

#endif
