// Code-path selection: the automatic rule on faked processors, the forced
// table for every code, and the enabled-feature operations.
#include <cstdint>
#include <gtest/gtest.h>
#include <set>

#include <qvx/codepath.h>

#include "dispatch/codepath_state.h"
#include "tests/support/expected_paths.h"
#include "tests/support/fake_cpu.h"

namespace {

using namespace qvxtest;
using namespace qvxtest::cpuid1;

constexpr uint32_t kBaseEdx = kEdxMmx | kEdxSse | kEdxSse2;
// The processor's AVX bit together with the bit saying the OS has enabled XSAVE. Neither is enough
// alone: the cases below also vary xcr0, where 0x7 includes the YMM state and 0x3 leaves it out.
constexpr uint32_t kAvxOs = kEcxAvx | kEcxOsxsave;

// What a selection leaves in the process-wide record, together with the status it returned, so
// that one comparison checks all three.
struct Outcome {
    uint32_t pathIndex;
    QvxFeatureMask enabled;
    qvxStatus status;
};
bool operator==(const Outcome& a, const Outcome& b) {
    return a.pathIndex == b.pathIndex && a.enabled == b.enabled && a.status == b.status;
}
// Switches back to decimal after the mask; the stream would otherwise print the status, and
// whatever follows it, in hexadecimal.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "{path " << o.pathIndex << ", enabled 0x" << std::hex << o.enabled << std::dec
              << ", status " << o.status << "}";
}

// In stored(qvxSelect...()) the argument is evaluated before the body runs, so the record read
// here is already the one that the selection left.
Outcome stored(qvxStatus status) {
    return {qvx::currentPathIndex(), qvxGetEnabledFeatures(), status};
}

TEST(CodePath, InitialRecordIsTheBasePath) {
    // First test of this process: nothing has selected a path yet.
    EXPECT_EQ(qvx::currentPathIndex(), 0u);
    // MMX and SSE only. Forcing type code 0 also gives path 0 but stores 0x7, so the mask tells an
    // untouched record from a forced one.
    EXPECT_EQ(qvxGetEnabledFeatures(), 0x3u);
    EXPECT_EQ(qvxIsCpuTypePermitted(70), 1u);
}

// Each case goes through the three entry points that select automatically, and all must store the
// same path and mask and return the same status.
TEST(CodePath, AutomaticSelectionOnFakedProcessors) {
    enum Vendor { Expected, Foreign, NoCpuid };
    struct Case {
        const char* what;
        uint32_t ecx, edx;
        uint64_t xcr0;
        Vendor vendor;
        Outcome want;
    };
    const uint32_t sse41Ecx = kEcxSse3 | kEcxSsse3 | kEcxSse41 | kEcxSse42 | kEcxAes | kEcxPclmul;
    // A path keeps only the feature bits of its own group. With AVX usable the mask is 0xFDF,
    // where the clear bit 0x20 is MOVBE; without the saved state the AVX bits 0x300 go too,
    // leaving 0xCDF on path 4. Likewise the AES bit reported in the two SSSE3 cases does not
    // appear in 0x3F or 0x1F.
    const Case cases[] = {
        {"AVX with its state saved",
         sse41Ecx | kEcxMovbe | kAvxOs,
         kBaseEdx,
         0x7,
         Expected,
         {5, 0xFDF, qvxStsOk}},
        {"AVX whose state the OS does not save",
         sse41Ecx | kAvxOs,
         kBaseEdx,
         0x3,
         Expected,
         {4, 0xCDF, qvxStsOk}},
        {"AVX reported without OSXSAVE",
         sse41Ecx | kEcxAvx,
         kBaseEdx,
         0x7,
         Expected,
         {4, 0xCDF, qvxStsOk}},
        {"SSE4.1 and MOVBE: MOVBE dropped",
         kEcxSsse3 | kEcxSse41 | kEcxMovbe,
         kBaseEdx,
         0x7,
         Expected,
         {4, 0x5F & ~0x8u, qvxStsOk}},
        {"SSSE3 and MOVBE",
         kEcxSse3 | kEcxSsse3 | kEcxMovbe | kEcxAes,
         kBaseEdx,
         0x7,
         Expected,
         {3, 0x3F, qvxStsOk}},
        {"SSSE3 alone",
         kEcxSse3 | kEcxSsse3 | kEcxAes,
         kBaseEdx,
         0x7,
         Expected,
         {2, 0x1F, qvxStsOk}},
        {"MOVBE and SSE2 without SSSE3",
         kEcxSse3 | kEcxMovbe,
         kBaseEdx,
         0x7,
         Expected,
         {1, 0x7, qvxStsOk}},
        {"SSE without SSE2", 0, kEdxMmx | kEdxSse, 0x7, Expected, {0, 0x3, qvxStsCpuUnsupported}},
        {"nothing at all", 0, 0, 0x7, Expected, {0, 0x0, qvxStsCpuUnsupported}},
        {"MMX without SSE", 0, kEdxMmx, 0x7, Expected, {0, 0x1, qvxStsCpuUnsupported}},
        {"another vendor with AVX",
         sse41Ecx | kAvxOs,
         kBaseEdx,
         0x7,
         Foreign,
         {5, 0xFDF & ~0x20u, qvxStsForeignVendor}},
        {"another vendor without SSE2",
         0,
         kEdxMmx | kEdxSse,
         0x7,
         Foreign,
         {0, 0x3, qvxStsForeignVendor}},
        {"no CPUID", sse41Ecx | kAvxOs, kBaseEdx, 0x7, NoCpuid, {0, 0x3, qvxStsForeignVendor}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCpu cpu;
        cpu.features(c.ecx, c.edx, 0x00000B00);  // family 11: its bit never survives
        cpu.leaf(0x20000001, 0, {0, 0, 0, 0x2});
        cpu.xcr0 = c.xcr0;
        if (c.vendor == Expected) cpu.expectedVendor();
        if (c.vendor == Foreign) cpu.vendor(0x61626364, 0x65666768, 0x696A6B6C);
        // A program detects CPUID by whether it can toggle the ID flag. With the flag stuck, the
        // AVX words set above must go unused: that case expects path 0 with 0x3.
        cpu.idFlagToggles = c.vendor != NoCpuid;
        EXPECT_EQ(stored(qvxSelectCodePath()), c.want);
        // The division refuses where the base path's kernel cannot run:
        // without SSE, and without CPUID (which every SSE processor has).
        const bool refuses = c.vendor == NoCpuid || (c.edx & kEdxSse) == 0;
        // The slot can differ from the path index. "MMX without SSE" records path 0 yet gets the
        // refusing slot, while "SSE without SSE2" returns the same unsupported status and still
        // divides in slot 0.
        EXPECT_EQ(qvx::currentDispatchSlot(), refuses ? qvx::kRefusingSlot : c.want.pathIndex);
        // -1 forces the same selection.
        qvx::resetCodePathStateForTesting();
        // The reset before this call clears what the previous one stored, so a call that stored
        // nothing could not pass on leftovers.
        EXPECT_EQ(stored(qvxSelectCodePathByType(-1)), c.want);
        qvx::resetCodePathStateForTesting();
        EXPECT_EQ(stored(qvxInitCodePath()), c.want);
    }
}

// The forced table, written out code by code.
Outcome forcedOutcome(int32_t code, Outcome before) {
    // Codes in neither set nor in the branches below are unknown. Both failing kinds leave path
    // and mask as they were and differ only in status: 1 gives unsupported, 12 gives unknown. Code
    // -1 has no entry, since it means the automatic selection.
    const std::set<int> base = {0, 6, 7, 8, 9, 10, 11, 17, 32, 65, 66};
    const std::set<int> unsupported = {1, 2, 3, 4, 5, 16, 64, 96};
    if (base.count(code)) return {0, 0x7, qvxStsOk};
    if (code == 33 || code == 34 || code == 67) return {2, 0x1F, qvxStsOk};
    if (code == 36) return {3, 0x3F, qvxStsOk};
    if (code == 35 || code == 68) return {4, 0x5F, qvxStsOk};
    if (code == 37 || code == 69) return {4, 0xDF, qvxStsOk};
    if (code == 38 || code == 71) return {4, 0xCDF, qvxStsOk};
    if (code == 70) return {5, 0xFDF, qvxStsOk};
    before.status = unsupported.count(code) ? qvxStsCpuUnsupported : qvxStsUnknownCpuType;
    return before;
}

// A forced selection must work from its code alone. The fake processor has no usable CPUID, and
// its counters must still be zero at the end.
TEST(CodePath, ForcedSelectionForEveryCode) {
    FakeCpu cpu;  // must not be consulted
    cpu.idFlagToggles = false;
    // Values outside the 0 to 96 range added below, with both integer extremes. -1 is left out
    // because it would consult the processor.
    const int32_t codes[] = {INT32_MIN, -1000, -2, 97, 1000, INT32_MAX};
    std::vector<int32_t> all(std::begin(codes), std::end(codes));
    for (int32_t c = 0; c <= 96; ++c) all.push_back(c);
    for (int32_t code : all) {
        SCOPED_TRACE("type code " + std::to_string(code));
        // Starts from path 1 with a mask that no forced code stores, so a record left alone is
        // told apart from one rewritten. It is set again before the second call, which would
        // otherwise start from the first one's result.
        qvx::setPathIndexForTesting(1);
        qvxSetEnabledFeatures(0xABCD00000000ull);
        const Outcome before{1, 0xABCD00000000ull, 0};
        EXPECT_EQ(stored(qvxSelectCodePathByType(code)), forcedOutcome(code, before));
        qvx::setPathIndexForTesting(1);
        qvxSetEnabledFeatures(0xABCD00000000ull);
        EXPECT_EQ(stored(qvxInitCodePathByType(code)), forcedOutcome(code, before));
    }
    EXPECT_EQ(cpu.cpuidCallsTotal(), 0);
    EXPECT_EQ(cpu.idFlagTests, 0);
}

TEST(CodePath, ForcedWideVectorPathNeedsNoProcessorSupport) {
    FakeCpu cpu;
    cpu.features(0, kEdxSse).expectedVendor();
    // The unchecked call stores the AVX path although this processor reports only SSE. The extra
    // parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(stored(qvxSelectCodePathByType(70)), (Outcome{5, 0xFDF, qvxStsOk}));
}

TEST(CodePath, EnabledFeaturesKeepAll64Bits) {
    FakeCpu cpu;
    // Bits 63, 32, 4, 1 and 0: storing or comparing only 32 bits would lose the upper two.
    const QvxFeatureMask m = 0x8000000100000013ull;
    EXPECT_EQ(qvxSetEnabledFeatures(m), qvxStsOk);
    EXPECT_EQ(qvxGetEnabledFeatures(), m);
    EXPECT_EQ(qvxAreFeaturesEnabled(m), 1u);
    // The test is for a subset: an empty request always holds, 0x13 is contained in m, and a
    // single missing bit, such as 0x4 or bit 62 below, makes the answer 0.
    EXPECT_EQ(qvxAreFeaturesEnabled(0), 1u);
    EXPECT_EQ(qvxAreFeaturesEnabled(0x13), 1u);
    EXPECT_EQ(qvxAreFeaturesEnabled(m | 0x4), 0u);
    EXPECT_EQ(qvxAreFeaturesEnabled(0x4000000000000000ull), 0u);
    EXPECT_EQ(qvx::storeEnabledFeatures(0x5), 1u);
    EXPECT_EQ(qvxGetEnabledFeatures(), 0x5u);
}

TEST(CodePath, PermissionOfTheWideVectorType) {
    FakeCpu cpu;
    // The answer is 1 for every code tried, before and after permitting it, not just for 70.
    for (int32_t code : {INT32_MIN, -1, 0, 69, 70, 71, INT32_MAX}) {
        EXPECT_EQ(qvxIsCpuTypePermitted(code), 1u) << code;
        EXPECT_EQ(qvxPermitCpuType(code), qvxStsOk);
        EXPECT_EQ(qvxIsCpuTypePermitted(code), 1u) << code;
    }
}

TEST(CodePath, PureRuleMatchesTheTableOrder) {
    // The permission decides between the wide path and the next row.
    const QvxFeatureMask avx = 0x1FFF;
    EXPECT_EQ(qvx::choosePath(avx, true).pathIndex, 5u);
    EXPECT_EQ(qvx::choosePath(avx, false).pathIndex, 4u);
    EXPECT_EQ(qvx::choosePath(avx, false).enabledFeatures, 0xCDFu);
}

}  // namespace

namespace {

// The faked processors of the setter and checked-selection tables: leaf 1's
// words of an SSE2, an SSSE3 (with MOVBE) and an AVX processor.
constexpr uint32_t kEdx =
    qvxtest::cpuid1::kEdxMmx | qvxtest::cpuid1::kEdxSse | qvxtest::cpuid1::kEdxSse2;
constexpr uint32_t ssse3Ecx =
    qvxtest::cpuid1::kEcxSse3 | qvxtest::cpuid1::kEcxSsse3 | qvxtest::cpuid1::kEcxMovbe;
// Reports neither AES nor PCLMUL, so the automatic mask for path 5 is 0x3DF here, against 0xFDF in
// the first table.
constexpr uint32_t avxEcx = ssse3Ecx | qvxtest::cpuid1::kEcxSse41 | qvxtest::cpuid1::kEcxSse42 |
                            qvxtest::cpuid1::kEcxAvx | qvxtest::cpuid1::kEcxOsxsave;

// The setter reaches every path the processor runs, with that path's
// automatic features, and refuses the others without touching the record.
TEST(CodePath, SetterByIndexOnFakedProcessors) {
    using namespace qvxtest;
    struct Case {
        const char* what;
        uint32_t ecx;
        uint64_t xcr0;
        int32_t index;
        qvxStatus status;
        QvxFeatureMask enabled;  // when the status is qvxStsOk
    };
    // Masks follow what the processor reports, cut to the path's group: path 4 gives 0xDF, without
    // MOVBE's 0x20. Path 3 needs MOVBE as well as SSSE3, so it is refused where only SSSE3 is
    // present.
    const Case cases[] = {
        {"AVX processor, path 0", avxEcx, 0x7, 0, qvxStsOk, 0x3},
        {"AVX processor, path 1", avxEcx, 0x7, 1, qvxStsOk, 0x7},
        {"AVX processor, path 2", avxEcx, 0x7, 2, qvxStsOk, 0x1F},
        {"AVX processor, path 3", avxEcx, 0x7, 3, qvxStsOk, 0x3F},
        {"AVX processor, path 4", avxEcx, 0x7, 4, qvxStsOk, 0xDF},
        {"AVX processor, path 5", avxEcx, 0x7, 5, qvxStsOk, 0x3DF},
        {"AVX state not saved, path 5", avxEcx, 0x3, 5, qvxStsCpuUnsupported, 0},
        {"SSSE3 processor, path 4", ssse3Ecx, 0x7, 4, qvxStsCpuUnsupported, 0},
        {"SSSE3 without MOVBE, path 3", kEcxSsse3, 0x7, 3, qvxStsCpuUnsupported, 0},
        {"index 6", avxEcx, 0x7, 6, qvxStsOutOfRange, 0},
        {"index -1", avxEcx, 0x7, -1, qvxStsOutOfRange, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCpu cpu;
        cpu.expectedVendor().features(c.ecx, kEdx);
        cpu.xcr0 = c.xcr0;
        // The setter's own result for path 0 is 0x3, so starting from 0x7 shows whether it wrote
        // the record even when the path stays 0.
        ASSERT_EQ(qvxSelectCodePathByType(0), qvxStsOk);  // path 0, features 0x7
        EXPECT_EQ(qvxSetCodePathIndex(c.index), c.status);
        if (c.status == qvxStsOk) {
            EXPECT_EQ(qvxGetCodePathIndex(), c.index);
            EXPECT_EQ(qvxGetEnabledFeatures(), c.enabled);
        } else {
            EXPECT_EQ(qvxGetCodePathIndex(), 0);
            EXPECT_EQ(qvxGetEnabledFeatures(), 0x7u);
        }
    }
}

// The checked forced selection stores what the unchecked one stores where
// the processor runs the path, and otherwise nothing at all.
TEST(CodePath, CheckedForcedSelectionOnFakedProcessors) {
    using namespace qvxtest;
    struct Case {
        const char* what;
        uint32_t ecx;
        uint64_t xcr0;
        bool cpuid;
        int32_t code;
        Outcome after;  // from path 1 with features 0xABCD00000000
    };
    // Path 1 and its mask are the values set before each call, so a refusal that wrote either one
    // would show.
    const Outcome unchanged{1, 0xABCD00000000ull, qvxStsCpuUnsupported};
    // Success stores the code's fixed mask, not the reported features: 38 gives 0xCDF, including
    // the 0xC00 bits that avxEcx does not report. Code 71 needs no saved AVX state because it
    // leads to path 4.
    const Case cases[] = {
        {"AVX processor, 70", avxEcx, 0x7, true, 70, {5, 0xFDF, qvxStsOk}},
        {"AVX processor, 38", avxEcx, 0x7, true, 38, {4, 0xCDF, qvxStsOk}},
        {"AVX state not saved, 70", avxEcx, 0x3, true, 70, unchanged},
        {"AVX state not saved, 71", avxEcx, 0x3, true, 71, {4, 0xCDF, qvxStsOk}},
        {"SSSE3 processor, 70", ssse3Ecx, 0x7, true, 70, unchanged},
        {"SSSE3 processor, 35", ssse3Ecx, 0x7, true, 35, unchanged},
        {"SSSE3 processor, 36", ssse3Ecx, 0x7, true, 36, {3, 0x3F, qvxStsOk}},
        {"SSSE3 without MOVBE, 36", kEcxSsse3, 0x7, true, 36, unchanged},
        {"SSSE3 without MOVBE, 33", kEcxSsse3, 0x7, true, 33, {2, 0x1F, qvxStsOk}},
        {"SSE2 processor, 33", 0, 0x7, true, 33, unchanged},
        {"SSE2 processor, 0", 0, 0x7, true, 0, {0, 0x7, qvxStsOk}},
        {"no CPUID, 0", 0, 0x7, false, 0, unchanged},
        {"code 1", avxEcx, 0x7, true, 1, unchanged},
        {"code 12", avxEcx, 0x7, true, 12, {1, 0xABCD00000000ull, qvxStsUnknownCpuType}},
        {"code -2", avxEcx, 0x7, true, -2, {1, 0xABCD00000000ull, qvxStsUnknownCpuType}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCpu cpu;
        cpu.expectedVendor().features(c.ecx, kEdx);
        cpu.xcr0 = c.xcr0;
        cpu.idFlagToggles = c.cpuid;
        qvx::setPathIndexForTesting(1);
        qvxSetEnabledFeatures(0xABCD00000000ull);
        EXPECT_EQ(stored(qvxSelectCodePathByTypeChecked(c.code)), c.after);
    }
    // -1 is the automatic selection, as for the unchecked call.
    FakeCpu cpu;
    cpu.expectedVendor().features(ssse3Ecx, kEdx);
    qvx::setPathIndexForTesting(1);
    // Starting from path 1, the move to path 3 with 0x3F shows that the processor's SSSE3 and
    // MOVBE were consulted.
    EXPECT_EQ(stored(qvxSelectCodePathByTypeChecked(-1)), (Outcome{3, 0x3F, qvxStsOk}));
}

// Names and kernels against the documented table, both ways: every path
// has its row, and no index beyond them names one.
TEST(CodePath, EveryPathHasItsDocumentedNameAndKernel) {
    // Must stop the test on a mismatch, because the loop uses one count to index both the expected
    // table and the library's paths.
    ASSERT_EQ(qvx::kPathCount, kExpectedPathCount);
    for (uint32_t i = 0; i < kExpectedPathCount; ++i) {
        SCOPED_TRACE("path " + std::to_string(i));
        const ExpectedPath& want = kExpectedPaths[i];
        EXPECT_STREQ(qvxGetCodePathName(int32_t(i)), want.name);
        EXPECT_STREQ(qvxGetCodePathKernel(int32_t(i)), want.kernelName);
        // Compares the function the path really runs; the name checked above is only text and
        // could agree while the kernel differed.
        EXPECT_EQ(qvx::pathInfo(i).kernel.entry, want.kernel);
    }
    // The nearest index beyond each end, and the largest int32_t, must give null rather than read
    // outside the table.
    for (int32_t i : {-1, 6, INT32_MAX}) {
        EXPECT_EQ(qvxGetCodePathName(i), nullptr) << i;
        EXPECT_EQ(qvxGetCodePathKernel(i), nullptr) << i;
    }
}

}  // namespace
