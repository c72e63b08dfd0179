// The feature query on faked processors: which bits come from where (the
// query and the pure function of the registers alike), when XGETBV and the
// family-11 leaf run, caching, request mode, and the checks.
#include "core/cpu_features.h"

#include <gtest/gtest.h>

#include <qvx/codepath.h>

#include "tests/support/fake_cpu.h"

namespace {

using namespace qvxtest;
using namespace qvxtest::cpuid1;

// Sets up a FakeCpu with chosen CPUID and XCR0 answers, calls qvxGetCpuFeatures, and checks the
// mask, the status, the registers and how often each instruction ran. The table test also feeds
// the same values to featureMaskOf, so the query and the pure function must agree. Each fake has
// to start with nothing cached, or the counts of one leaf-1 read would fail. The last test uses no
// fake and asks the processor it runs on.
TEST(CpuFeatures, MaskBitsAndWhenXgetbvAndTheFamilyLeafRun) {
    struct Case {
        const char* what;
        // The base family is bits 8 to 11 of eax: 0x0FF00B00 gives 0xB and reads the family leaf,
        // 0x00F00F00 gives 0xF and does not.
        uint32_t eax, ecx, edx;
        // Mask bit 0x200 needs AVX, OSXSAVE and both bits 1 and 2 here. 0x7 allows it, while 0x3
        // and 0x5 leave 0x107, where 0x100 reports AVX alone.
        uint64_t xcr0;
        // Only bit 1 counts, and only for family 11: 0x2 adds 0x1000 to the mask, ~0x2 adds
        // nothing.
        uint32_t family11Edx;
        QvxFeatureMask mask;
        int xgetbvCalls, family11LeafCalls;
    };
    const uint32_t allEcx = kEcxSse3 | kEcxPclmul | kEcxSsse3 | kEcxSse41 | kEcxSse42 | kEcxMovbe |
                            kEcxAes | kEcxOsxsave | kEcxAvx;
    const uint32_t allEdx = kEdxMmx | kEdxSse | kEdxSse2;
    const Case cases[] = {
        {"nothing", 0x306C3, 0, 0, 0x7, 0, 0, 0, 0},
        {"MMX alone (no SSE)", 0x00000652, 0, kEdxMmx, 0x7, 0x2, 0x1, 0, 0},
        {"SSE without SSE2", 0x00000672, 0, kEdxMmx | kEdxSse, 0x7, 0, 0x3, 0, 0},
        {"every leaf-1 bit, AVX state saved", 0x306C3, allEcx, allEdx, 0x7, 0, 0xFFF, 1, 0},
        // Each ECX bit alone, so that no two are read for each other.
        {"SSE3 alone", 0x306C3, kEcxSse3, 0, 0x7, 0, 0x8, 0, 0},
        {"PCLMULQDQ alone", 0x306C3, kEcxPclmul, 0, 0x7, 0, 0x800, 0, 0},
        {"SSSE3 alone", 0x306C3, kEcxSsse3, 0, 0x7, 0, 0x10, 0, 0},
        {"SSE4.1 alone", 0x306C3, kEcxSse41, 0, 0x7, 0, 0x40, 0, 0},
        {"SSE4.2 alone", 0x306C3, kEcxSse42, 0, 0x7, 0, 0x80, 0, 0},
        {"MOVBE alone", 0x306C3, kEcxMovbe, 0, 0x7, 0, 0x20, 0, 0},
        {"AES alone", 0x306C3, kEcxAes, 0, 0x7, 0, 0x400, 0, 0},
        {"AVX without OSXSAVE: no XGETBV", 0x306C3, kEcxAvx, allEdx, 0x7, 0, 0x107, 0, 0},
        {"OSXSAVE without AVX: no XGETBV", 0x306C3, kEcxOsxsave, allEdx, 0x7, 0, 0x7, 0, 0},
        {"AVX state not saved (XCR0 bit 2 clear)", 0x306C3, kEcxAvx | kEcxOsxsave, allEdx, 0x3, 0,
         0x107, 1, 0},
        {"SSE state not saved (XCR0 bit 1 clear)", 0x306C3, kEcxAvx | kEcxOsxsave, allEdx, 0x5, 0,
         0x107, 1, 0},
        {"family 11 with its extension", 0x00000B01, 0, kEdxMmx, 0x7, 0x2, 0x1001, 0, 1},
        {"family 11 without it", 0x00000B01, 0, kEdxMmx, 0x7, ~0x2u, 0x1, 0, 1},
        {"family 11 in the base field, extended family ignored", 0x0FF00B00, 0, 0, 0x7, 0x2, 0x1000,
         0, 1},
        {"family 15 with an extended family: no family leaf", 0x00F00F00, 0, 0, 0x7, 0x2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCpu cpu;
        // features takes ecx and edx before eax, unlike the table. The family leaf gets its answer
        // in every case, so a query that wrongly used it for another family would show in the
        // mask.
        cpu.features(c.ecx, c.edx, c.eax).leaf(0x20000001, 0, {0, 0, 0, c.family11Edx});
        cpu.xcr0 = c.xcr0;
        QvxFeatureMask mask = 0;
        ASSERT_EQ(qvxGetCpuFeatures(&mask, nullptr), qvxStsOk);
        EXPECT_EQ(mask, c.mask);
        EXPECT_EQ(cpu.cpuidCalls(1), 1) << "leaf 1 read once";
        EXPECT_EQ(cpu.xgetbvCalls, c.xgetbvCalls);
        EXPECT_EQ(cpu.cpuidCalls(0x20000001), c.family11LeafCalls);
        // The same registers through the pure function, every word given:
        // those the mask does not need must not matter.
        qvx::CpuidFacts facts;
        // Indexes 0, 2 and 3 are EAX, ECX and EDX; the mask does not depend on EBX at index 1.
        facts.leaf1[0] = c.eax, facts.leaf1[2] = c.ecx, facts.leaf1[3] = c.edx;
        facts.xcr0 = c.xcr0;
        facts.family11Edx = c.family11Edx;
        EXPECT_EQ(qvx::featureMaskOf(facts), c.mask);
        // Cached: no further CPUID for the mask.
        const int calls = cpu.cpuidCallsTotal();
        // Starts at zero, so the cached path must write the mask itself.
        QvxFeatureMask again = 0;
        ASSERT_EQ(qvxGetCpuFeatures(&again, nullptr), qvxStsOk);
        EXPECT_EQ(again, c.mask);
        EXPECT_EQ(cpu.cpuidCallsTotal(), calls);
        EXPECT_EQ(cpu.xgetbvCalls, c.xgetbvCalls);
    }
}

TEST(CpuFeatures, WithoutCpuidNothingIsTouchedAndNothingCached) {
    FakeCpu cpu;
    cpu.idFlagToggles = false;
    // The missing CPUID is reported ahead of the null mask, which gives qvxStsNullPtr only once
    // CPUID exists.
    EXPECT_EQ(qvxGetCpuFeatures(nullptr, nullptr), qvxStsCpuUnsupported);
    QvxFeatureMask mask = 0x1234;
    uint32_t regs[4] = {1, 2, 3, 4};
    EXPECT_EQ(qvxGetCpuFeatures(&mask, regs), qvxStsCpuUnsupported);
    EXPECT_EQ(mask, 0x1234u);
    EXPECT_EQ(regs[0], 1u);
    EXPECT_EQ(regs[3], 4u);
    EXPECT_EQ(cpu.cpuidCallsTotal(), 0);
    EXPECT_EQ(cpu.idFlagTests, 2);  // tried again each time

    // Once the flag toggles, the query works: nothing stale was cached.
    cpu.idFlagToggles = true;
    cpu.features(0, kEdxSse);
    // mask still holds 0x1234 here, so the result must replace it, not be ORed in.
    EXPECT_EQ(qvxGetCpuFeatures(&mask, nullptr), qvxStsOk);
    EXPECT_EQ(mask, qvxFeatSse);
}

TEST(CpuFeatures, PointerChecksAndRegisterModes) {
    FakeCpu cpu;
    cpu.features(kEcxSsse3, kEdxSse | kEdxSse2);
    cpu.leaf(4, 1, {0x44, 0x55, 0x66, 0x77});
    uint32_t regs[4] = {9, 9, 9, 9};

    EXPECT_EQ(qvxGetCpuFeatures(nullptr, regs), qvxStsNullPtr);
    EXPECT_EQ(regs[0], 9u) << "regs written despite a null mask";

    QvxFeatureMask mask = 0;
    EXPECT_EQ(qvxGetCpuFeatures(&mask, nullptr), qvxStsOk);
    EXPECT_EQ(mask, qvxFeatSse | qvxFeatSse2 | qvxFeatSsse3);

    struct Case {
        const char* what;
        // The mask is read as well as written: its value on entry selects the register mode.
        QvxFeatureMask request;
        uint32_t expectEax;
    };
    // Each half of the 64-bit tag is tried alone, since a comparison of only 32 bits would accept
    // one of them.
    const uint64_t lo = cpuidRequestTag & 0xFFFFFFFFu, hi = cpuidRequestTag >> 32;
    const Case cases[] = {
        {"the tag: leaf regs[0], sub-leaf regs[2]", cpuidRequestTag, 0x44},
        {"low half only: leaf 1", lo, 0x306C3},
        {"high half only: leaf 1", hi << 32, 0x306C3},
        {"anything else: leaf 1", 0, 0x306C3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mask = c.request;
        // Asks for leaf 4, sub-leaf 1. The other two words are 0, so a sub-leaf taken from the
        // wrong place would miss the values set for (4, 1).
        uint32_t r[4] = {4, 0, 1, 0};
        ASSERT_EQ(qvxGetCpuFeatures(&mask, r), qvxStsOk);
        EXPECT_EQ(mask, qvxFeatSse | qvxFeatSse2 | qvxFeatSsse3) << "the tag must be overwritten";
        EXPECT_EQ(r[0], c.expectEax);
        if (c.expectEax == 0x44) {
            EXPECT_EQ(r[1], 0x55u);
            EXPECT_EQ(r[2], 0x66u);
            EXPECT_EQ(r[3], 0x77u);
        }
    }
}

TEST(CpuFeatures, ExpectedVendorNeedsAllThreeWords) {
    FakeCpu cpu;
    cpu.expectedVendor();
    EXPECT_EQ(qvx::isExpectedVendor(), 1u);
    // The first word still matches, so a check of EBX alone would fail here; the next call keeps
    // two words right and breaks only the third.
    cpu.vendor(kExpectedVendorEbx, kExpectedVendorEcx, kExpectedVendorEdx);  // two words swapped
    EXPECT_EQ(qvx::isExpectedVendor(), 0u);
    cpu.vendor(kExpectedVendorEbx, kExpectedVendorEdx, 0);
    EXPECT_EQ(qvx::isExpectedVendor(), 0u);
}

TEST(CpuFeatures, RealProcessorMaskHasNoUpperBitsAndSse) {
    // Zero is not the tag, so the call returns leaf 1 and regs needs no values beforehand.
    QvxFeatureMask mask = 0;
    uint32_t regs[4];
    ASSERT_EQ(qvxGetCpuFeatures(&mask, regs), qvxStsOk);
    EXPECT_EQ(mask >> 32, 0u);
    EXPECT_NE(mask & qvxFeatSse, 0u);
    EXPECT_NE(regs[3] & kEdxSse, 0u) << "standard mode returns leaf 1";
}

}  // namespace
