// Internal side of the processor feature query.
#ifndef QVX_CORE_CPU_FEATURES_H
#define QVX_CORE_CPU_FEATURES_H

#include <cstdint>

#include <qvx/codepath.h>

namespace qvx {

// 1 when the processor has the CPUID instruction (the identification flag
// can be toggled), else 0.
uint32_t hasCpuid();
// 1 when CPUID reports OSXSAVE and AVX and XCR0 has the SSE and AVX state
// bits set; XGETBV runs only in the first case.
uint32_t isAvxEnabledByOs();
// 1 when CPUID leaf 0 reports the expected vendor identification. Callers
// have established that CPUID exists.
uint32_t isExpectedVendor();
// Writes the feature mask to *mask and returns 1; returns 0 and writes
// nothing without CPUID. The mask is computed once and cached.
uint32_t getFeatureMaskCached(QvxFeatureMask* mask);
void runCpuid(uint32_t regs[4], uint32_t leaf, uint32_t subleaf);

// Test hook: empties the cache so that the next query reads the processor.
void resetFeatureMaskCacheForTesting();

}  // namespace qvx

#endif
