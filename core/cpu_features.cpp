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

bool avxStateSaved(uint64_t xcr0) { return (xcr0 & kXcr0SseAndAvxState) == kXcr0SseAndAvxState; }

// The instructions behind the mask, each run at most once: leaf 1, then
// XGETBV and the family-11 leaf only where the mask needs them.
QvxFeatureMask readFeatureMask() {
    CpuidFacts facts;
    runCpuid(facts.leaf1, 1, 0);
    if (needsXcr0(facts.leaf1)) facts.xcr0 = cpuPort().xgetbv(0);
    if (needsFamily11Leaf(facts.leaf1)) {
        uint32_t ext[4];
        runCpuid(ext, 0x20000001, 0);
        facts.family11Edx = ext[3];
    }
    return featureMaskOf(facts);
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

bool needsXcr0(const uint32_t leaf1[4]) { return (leaf1[2] & kOsxsaveAndAvx) == kOsxsaveAndAvx; }

// The base family field alone: the extended family plays no part.
bool needsFamily11Leaf(const uint32_t leaf1[4]) { return (leaf1[0] & 0xF00) == 0xB00; }

QvxFeatureMask featureMaskOf(const CpuidFacts& facts) {
    const uint32_t ecx = facts.leaf1[2], edx = facts.leaf1[3];
    QvxFeatureMask mask =
        bitIf(edx, 23, qvxFeatMmx) | bitIf(edx, 25, qvxFeatSse) | bitIf(edx, 26, qvxFeatSse2) |
        bitIf(ecx, 0, qvxFeatSse3) | bitIf(ecx, 9, qvxFeatSsse3) | bitIf(ecx, 22, qvxFeatMovbe) |
        bitIf(ecx, 19, qvxFeatSse41) | bitIf(ecx, 20, qvxFeatSse42) | bitIf(ecx, 28, qvxFeatAvx) |
        bitIf(ecx, 25, qvxFeatAes) | bitIf(ecx, 1, qvxFeatPclmulqdq);
    if (needsXcr0(facts.leaf1) && avxStateSaved(facts.xcr0)) mask |= qvxFeatAvxOs;
    if (needsFamily11Leaf(facts.leaf1)) mask |= bitIf(facts.family11Edx, 1, qvxFeatFamily11Ext);
    return mask;
}

uint32_t isAvxEnabledByOs() {
    uint32_t r[4];
    runCpuid(r, 1, 0);
    if (!needsXcr0(r)) return 0;
    return avxStateSaved(cpuPort().xgetbv(0)) ? 1 : 0;
}

uint32_t isExpectedVendor() {
    uint32_t r[4];
    runCpuid(r, 0, 0);
    return (r[1] == kVendorEbx && r[3] == kVendorEdx && r[2] == kVendorEcx) ? 1 : 0;
}

uint32_t wideVectorSets() {
    constexpr uint32_t kLeaf7Avx2 = 1u << 5;
    constexpr uint32_t kLeaf7Avx512 = (1u << 16) | (1u << 30) | (1u << 31);
    constexpr uint64_t kXcr0Avx512 = 0xE6;  // SSE, AVX, opmask, ZMM_Hi256, Hi16_ZMM
    QvxFeatureMask mask = 0;
    if (getFeatureMaskCached(&mask) == 0 || (mask & qvxFeatAvxOs) == 0) return 0;
    uint32_t r[4];
    runCpuid(r, 0, 0);
    if (r[0] < 7) return 0;
    runCpuid(r, 7, 0);
    uint32_t sets = (r[1] & kLeaf7Avx2) != 0 ? kWideAvx2 : 0;
    // qvxFeatAvxOs: OSXSAVE is set, so XGETBV runs.
    if ((r[1] & kLeaf7Avx512) == kLeaf7Avx512 && (cpuPort().xgetbv(0) & kXcr0Avx512) == kXcr0Avx512)
        sets |= kWideAvx512;
    return sets;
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
