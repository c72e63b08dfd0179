/* Processor description record, single-feature tests and the time-stamp
 * counter. Every operation executes CPUID afresh; nothing is cached. None
 * of them tests for CPUID first: they assume a processor that has it. */
#ifndef QVX_CPU_DESCRIPTION_H
#define QVX_CPU_DESCRIPTION_H

#include <stdint.h>

#include <qvx/export.h>

/* Leaf 1 is read with sub-leaf 0, as are leaves 2 and 4. Flags are 1 when
 * the bit is set, else 0. family and model are the raw fields, not combined
 * with the extended ones. */
typedef struct CpuDescription {
    uint32_t family;            /* leaf 1 EAX bits 8-11 */
    uint32_t stepping;          /* leaf 1 EAX bits 0-3 */
    uint32_t model;             /* leaf 1 EAX bits 4-7 */
    uint32_t processorType;     /* leaf 1 EAX bits 12-13 */
    uint32_t featureFlags;      /* leaf 1 EDX */
    uint32_t cacheDescriptorsA; /* leaf 2 EAX */
    uint32_t cacheDescriptorsD; /* leaf 2 EDX */
    uint32_t mmx;               /* leaf 1 EDX bit 23 */
    uint32_t reserved9;         /* never written by describeCpu */
    uint32_t sse;               /* leaf 1 EDX bit 25 */
    uint32_t sse2;              /* leaf 1 EDX bit 26 */
    uint32_t multipleLogical;   /* leaf 1 EDX bit 28 and more than one logical processor */
    uint32_t sse3;              /* leaf 1 ECX bit 0 */
    uint32_t longMode;          /* leaf 0x80000001 EDX bit 29, when that leaf exists */
    uint32_t ssse3;             /* leaf 1 ECX bit 9 */
    uint32_t coresPerPackage;   /* leaf 4 EAX bits 26-31 plus 1, when leaf 4 exists; else 1 */
    uint32_t sse41;             /* leaf 1 ECX bit 19 */
    uint32_t sse42;             /* leaf 1 ECX bit 20 */
    uint32_t extendedFamily;    /* leaf 1 EAX bits 20-27 */
    uint32_t extendedModel;     /* leaf 1 EAX bits 16-19 */
    uint32_t movbe;             /* leaf 1 ECX bit 22 */
    uint32_t avx;               /* leaf 1 ECX bit 28 */
    uint32_t osxsave;           /* leaf 1 ECX bit 27 */
} CpuDescription;

/* One row of a caller's table for findLeaf2Descriptor: the low byte of key
 * is a leaf 2 descriptor byte. A key of 0 ends the table. */
typedef struct Leaf2DescriptorEntry {
    uint32_t key;
    uint32_t value;
} Leaf2DescriptorEntry;

QVX_EXTERN_C_BEGIN

/* Fills every field but reserved9. No checks: desc must be valid. */
QVX_API void describeCpu(CpuDescription* desc);

/* The highest basic leaf (leaf 0 EAX). */
QVX_API uint32_t cpuidMaxLeaf(void);
/* 1 or 0 each. */
QVX_API uint32_t hasTsc(void);
QVX_API uint32_t hasMmx(void);
QVX_API uint32_t hasSse(void);
QVX_API uint32_t hasSse2(void);
QVX_API uint32_t hasMultipleLogical(void);
QVX_API uint32_t hasSse3(void);
QVX_API uint32_t hasSsse3(void);
QVX_API uint32_t hasSse41(void);
QVX_API uint32_t hasSse42(void);
QVX_API uint32_t hasMovbe(void);
QVX_API uint32_t hasLongMode(void);
/* As the record's coresPerPackage: 1 when leaf 4 does not exist. */
QVX_API uint32_t coresPerPackage(void);
/* One RDTSC. */
QVX_API uint64_t readTimeStampCounter(void);

/* The value of the first table entry whose descriptor byte leaf 2 reports,
 * or 0xFFFFFFFF when there is none, when leaf 2 must be executed more than
 * once (not served), or when it reports no valid descriptor register. A
 * zero descriptor byte compares like any other, so keys should not have a
 * low byte of 0. */
QVX_API uint32_t findLeaf2Descriptor(const Leaf2DescriptorEntry* table);

QVX_EXTERN_C_END

#endif
