// The real identification-flag test (pushf/popf, in the 32- and the 64-bit
// form) on this processor: it inverts bit 21 of the flags register, leaves
// it as written and reports the change, so that hasCpuid holds.
#include <cstdint>
#include <gtest/gtest.h>

#include "core/cpu_features.h"
#include "core/cpu_port.h"

namespace {

constexpr uintptr_t kIdFlag = 0x200000;

uintptr_t readFlags() {
    uintptr_t flags;
#if defined(__x86_64__)
    __asm__ volatile("pushfq\n\tpopq %0" : "=r"(flags));
#else
    __asm__ volatile("pushfl\n\tpopl %0" : "=r"(flags));
#endif
    return flags;
}

TEST(IdFlag, RealToggleInvertsTheBitAndReportsIt) {
    qvx::setCpuPortForTesting(nullptr);
    for (int round = 0; round < 4; ++round) {
        const uintptr_t before = readFlags();
        ASSERT_TRUE(qvx::cpuPort().toggleIdFlag()) << "round " << round;
        const uintptr_t after = readFlags();
        EXPECT_EQ((before ^ after) & kIdFlag, kIdFlag)
            << "round " << round << ": bit 21 not left inverted";
        // Nothing else of the flags that survive a call changes.
        EXPECT_EQ((before ^ after) & ~(kIdFlag | 0x8D5ul), 0ul) << "round " << round;
    }
    EXPECT_EQ(qvx::hasCpuid(), 1u);
}

}  // namespace
