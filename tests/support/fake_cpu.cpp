#include "tests/support/fake_cpu.h"

#include "core/cpu_features.h"
#include "dispatch/codepath_state.h"

namespace qvxtest {
namespace {

// The port's functions capture nothing and find their object here, so only one FakeCpu can be live
// at a time.
FakeCpu* active = nullptr;

constexpr qvx::CpuPort kFakePort = {
    [](uint32_t leaf, uint32_t subleaf) { return active->cpuid(leaf, subleaf); },
    [](uint32_t xcr) { return active->xgetbv(xcr); },
    [] { return active->toggleIdFlag(); },
    [] { return active->tsc; },
};

void freshProcess() {
    qvx::resetFeatureMaskCacheForTesting();
    qvx::resetCodePathStateForTesting();
}

}  // namespace

FakeCpu::FakeCpu() {
    freshProcess();
    active = this;
    qvx::setCpuPortForTesting(&kFakePort);
}

FakeCpu::~FakeCpu() {
    // The port goes before the pointer its functions dereference is cleared.
    qvx::setCpuPortForTesting(nullptr);
    active = nullptr;
    freshProcess();
}

FakeCpu& FakeCpu::leaf(uint32_t leaf, uint32_t subleaf, qvx::CpuidRegs regs) {
    leaves_[{leaf, subleaf}] = regs;
    return *this;
}

FakeCpu& FakeCpu::features(uint32_t ecx, uint32_t edx, uint32_t eax) {
    return leaf(1, 0, {eax, 0, ecx, edx});
}

FakeCpu& FakeCpu::vendor(uint32_t ebx, uint32_t edx, uint32_t ecx) {
    qvx::CpuidRegs r = leaves_[{0, 0}];
    r.ebx = ebx, r.edx = edx, r.ecx = ecx;
    // Keeps a highest leaf set earlier; otherwise reports 0xD, so that leaf 1 and the others up to
    // it count as present.
    if (r.eax == 0) r.eax = 0xD;
    return leaf(0, 0, r);
}

int FakeCpu::cpuidCalls(uint32_t leaf) const {
    const auto it = calls_.find(leaf);
    return it == calls_.end() ? 0 : it->second;
}

int FakeCpu::cpuidCallsTotal() const {
    int n = 0;
    for (const auto& c : calls_) n += c.second;
    return n;
}

qvx::CpuidRegs FakeCpu::cpuid(uint32_t leaf, uint32_t subleaf) {
    ++calls_[leaf];
    const auto it = leaves_.find({leaf, subleaf});
    // A leaf that was not set reads as four zeros, though the call is still counted.
    return it == leaves_.end() ? qvx::CpuidRegs{0, 0, 0, 0} : it->second;
}

uint64_t FakeCpu::xgetbv(uint32_t xcr) {
    ++xgetbvCalls;
    return xcr == 0 ? xcr0 : 0;
}

bool FakeCpu::toggleIdFlag() {
    ++idFlagTests;
    return idFlagToggles;
}

}  // namespace qvxtest
