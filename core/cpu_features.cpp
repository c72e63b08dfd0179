#include "core/cpu_features.h"

#include <atomic>

#include "core/cpu_port.h"

namespace qvx {
namespace {

constexpr uint32_t kOsxsaveAndAvx = (1u << 27) | (1u << 28);
constexpr uint32_t kXcr0SseAndAvxState = 0x6;

// The expected vendor identification, as CPUID leaf 0 leaves it.
constexpr uint32_t kVendorEbx = 0x756E6547;
constexpr uint32_t kVendorEdx = 0x49656E69;
constexpr uint32_t kVendorEcx = 0x6C65746E;

// Written once, mask before flag; the flag is published with release order
// and read with acquire order, so concurrent first queries are safe.
std::atomic<QvxFeatureMask> featureMaskCache{0};
std::atomic<uint32_t> featureMaskCached{0};

constexpr QvxFeatureMask bitIf(uint32_t reg, unsigned bit, QvxFeatureMask feature) {
    return ((reg >> bit) & 1u) ? feature : 0;
}

QvxFeatureMask readFeatureMask() {
    uint32_t r[4];
    runCpuid(r, 1, 0);
    const uint32_t eax = r[0], ecx = r[2], edx = r[3];
    QvxFeatureMask mask =
        bitIf(edx, 23, qvxFeatMmx) | bitIf(edx, 25, qvxFeatSse) | bitIf(edx, 26, qvxFeatSse2) |
        bitIf(ecx, 0, qvxFeatSse3) | bitIf(ecx, 9, qvxFeatSsse3) | bitIf(ecx, 22, qvxFeatMovbe) |
        bitIf(ecx, 19, qvxFeatSse41) | bitIf(ecx, 20, qvxFeatSse42) | bitIf(ecx, 28, qvxFeatAvx) |
        bitIf(ecx, 25, qvxFeatAes) | bitIf(ecx, 1, qvxFeatPclmulqdq);
    if ((ecx & kOsxsaveAndAvx) == kOsxsaveAndAvx && isAvxEnabledByOs()) mask |= qvxFeatAvxOs;
    // Family 11 (the base family field alone) has one extension bit of its own.
    if ((eax & 0xF00) == 0xB00) {
        uint32_t ext[4];
        runCpuid(ext, 0x20000001, 0);
        mask |= bitIf(ext[3], 1, qvxFeatFamily11Ext);
    }
    return mask;
}

}  // namespace

void runCpuid(uint32_t regs[4], uint32_t leaf, uint32_t subleaf) {
    const CpuidRegs r = cpuPort().cpuid(leaf, subleaf);
    regs[0] = r.eax;
    regs[1] = r.ebx;
    regs[2] = r.ecx;
    regs[3] = r.edx;
}

uint32_t hasCpuid() { return cpuPort().toggleIdFlag() ? 1 : 0; }

uint32_t isAvxEnabledByOs() {
    uint32_t r[4];
    runCpuid(r, 1, 0);
    if ((r[2] & kOsxsaveAndAvx) != kOsxsaveAndAvx) return 0;
    const uint64_t xcr0 = cpuPort().xgetbv(0);
    return (xcr0 & kXcr0SseAndAvxState) == kXcr0SseAndAvxState ? 1 : 0;
}

uint32_t isExpectedVendor() {
    uint32_t r[4];
    runCpuid(r, 0, 0);
    return (r[1] == kVendorEbx && r[3] == kVendorEdx && r[2] == kVendorEcx) ? 1 : 0;
}

uint32_t getFeatureMaskCached(QvxFeatureMask* mask) {
    if (featureMaskCached.load(std::memory_order_acquire) != 0) {
        *mask = featureMaskCache.load(std::memory_order_relaxed);
        return 1;
    }
    // Without CPUID nothing is cached, so a later call tries again.
    if (!hasCpuid()) return 0;
    const QvxFeatureMask m = readFeatureMask();
    featureMaskCache.store(m, std::memory_order_relaxed);
    featureMaskCached.store(1, std::memory_order_release);
    *mask = m;
    return 1;
}

void resetFeatureMaskCacheForTesting() {
    featureMaskCached.store(0, std::memory_order_release);
    featureMaskCache.store(0, std::memory_order_relaxed);
}

}  // namespace qvx

extern "C" QVX_API qvxStatus qvxGetCpuFeatures(QvxFeatureMask* mask, uint32_t* regs) {
    QvxFeatureMask features;
    if (!qvx::getFeatureMaskCached(&features)) return qvxStsCpuUnsupported;
    if (mask == nullptr) return qvxStsNullPtr;
    const QvxFeatureMask request = *mask;
    *mask = features;
    if (regs == nullptr) return qvxStsOk;
    const bool requestMode = uint32_t(request) == uint32_t(cpuidRequestTag) &&
                             uint32_t(request >> 32) == uint32_t(cpuidRequestTag >> 32);
    if (requestMode)
        qvx::runCpuid(regs, regs[0], regs[2]);
    else
        qvx::runCpuid(regs, 1, 0);
    return qvxStsOk;
}
