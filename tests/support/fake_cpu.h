// A processor made of tables, installed behind the library's processor
// seam for the lifetime of the object (one at a time). The feature cache and the code-path
// record are emptied on entry and exit, so each test sees a fresh process.
#ifndef QVX_TESTS_FAKE_CPU_H
#define QVX_TESTS_FAKE_CPU_H

#include <cstdint>
#include <map>
#include <utility>

#include "core/cpu_port.h"

namespace qvxtest {

// The vendor identification the library expects, as CPUID leaf 0 words.
constexpr uint32_t kExpectedVendorEbx = 0x756E6547, kExpectedVendorEdx = 0x49656E69,
                   kExpectedVendorEcx = 0x6C65746E;

class FakeCpu final {
public:
    FakeCpu();
    ~FakeCpu();
    FakeCpu(const FakeCpu&) = delete;
    FakeCpu& operator=(const FakeCpu&) = delete;

    // Leaves not set return all zeros.
    FakeCpu& leaf(uint32_t leaf, uint32_t subleaf, qvx::CpuidRegs regs);
    // Leaf 1 with these ECX and EDX words (EAX gives family 6).
    FakeCpu& features(uint32_t ecx, uint32_t edx, uint32_t eax = 0x000306C3);
    FakeCpu& vendor(uint32_t ebx, uint32_t edx, uint32_t ecx);
    FakeCpu& expectedVendor() {
        return vendor(kExpectedVendorEbx, kExpectedVendorEdx, kExpectedVendorEcx);
    }

    uint64_t xcr0 = 0x7;
    bool idFlagToggles = true;
    uint64_t tsc = 0;

    int cpuidCalls(uint32_t leaf) const;
    int cpuidCallsTotal() const;
    int xgetbvCalls = 0;
    int idFlagTests = 0;

    qvx::CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf);
    uint64_t xgetbv(uint32_t xcr);
    bool toggleIdFlag();

private:
    std::map<std::pair<uint32_t, uint32_t>, qvx::CpuidRegs> leaves_;
    std::map<uint32_t, int> calls_;
};

// Leaf 1 register bits.
namespace cpuid1 {
constexpr uint32_t kEdxMmx = 1u << 23, kEdxSse = 1u << 25, kEdxSse2 = 1u << 26;
constexpr uint32_t kEcxSse3 = 1u << 0, kEcxPclmul = 1u << 1, kEcxSsse3 = 1u << 9,
                   kEcxSse41 = 1u << 19, kEcxSse42 = 1u << 20, kEcxMovbe = 1u << 22,
                   kEcxAes = 1u << 25, kEcxOsxsave = 1u << 27, kEcxAvx = 1u << 28;
}  // namespace cpuid1

}  // namespace qvxtest

#endif
