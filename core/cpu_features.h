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

// The sets beyond AVX that code reached through a run-time check may use:
// AVX2 (CPUID leaf 7 EBX bit 5) where the operating system saves the AVX
// state; AVX512F, BW and VL (leaf 7 EBX bits 16, 30, 31) where it also
// saves the opmask and all 512-bit registers (XCR0 bits 5 to 7). Read from
// the processor on each call.
constexpr uint32_t kWideAvx2 = 1u << 0;
constexpr uint32_t kWideAvx512 = 1u << 1;
uint32_t wideVectorSets();

// What the feature mask is made of: CPUID leaf 1 (EAX, EBX, ECX, EDX), XCR0
// where leaf 1 reports OSXSAVE and AVX, and EDX of leaf 0x20000001 on
// family 11. A word that is not needed is ignored, whatever it holds.
struct CpuidFacts {
    uint32_t leaf1[4] = {0, 0, 0, 0};
    uint64_t xcr0 = 0;
    uint32_t family11Edx = 0;
};
bool needsXcr0(const uint32_t leaf1[4]);
bool needsFamily11Leaf(const uint32_t leaf1[4]);
// The mask, a pure function of the registers (bits 13 to 63 always 0).
QvxFeatureMask featureMaskOf(const CpuidFacts& facts);

// Test hook: empties the cache so that the next query reads the processor.
void resetFeatureMaskCacheForTesting();

}  // namespace qvx

#endif
