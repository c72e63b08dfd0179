// The names the library gives its status codes, feature bits and paths, as
// reports print them.
#include <climits>
#include <gtest/gtest.h>
#include <set>
#include <string>

#include <qvx/codepath.h>
#include <qvx/status.h>

#include "dispatch/codepath_state.h"

namespace {

// The table reads both ways: each listed code must give its name letter for letter, and the codes
// below must give none.
TEST(LibraryNames, StatusNamesAreTheIdentifiers) {
    const struct {
        qvxStatus code;
        const char* name;
    } kCodes[] = {
        // The published values, written out: a renumbered code fails here.
        {0, "qvxStsOk"},
        {6, "qvxStsZeroDivisor"},
        {20, "qvxStsForeignVendor"},
        {21, "qvxStsUnknownCpuType"},
        {36, "qvxStsCpuUnsupported"},
        {-6, "qvxStsBadSize"},
        {-8, "qvxStsNullPtr"},
        {-11, "qvxStsOutOfRange"},
        {-14, "qvxStsBadStep"},
        {-16, "qvxStsNoCodePath"},
    };
    for (const auto& c : kCodes) EXPECT_STREQ(qvxGetStatusName(c.code), c.name) << c.code;
    // Codes that sit beside or between the named ones, such as 5 and 7 around 6, and both ends of
    // int must give a null pointer. A lookup that rounds to a neighbour or indexes a table
    // unchecked fails here.
    for (qvxStatus s : {1, -1, 5, 7, 37, -12, INT_MAX, INT_MIN})
        EXPECT_EQ(qvxGetStatusName(s), nullptr) << s;
}

TEST(LibraryNames, EveryFeatureBitIsNamedAfterItsMacro) {
    const struct {
        QvxFeatureMask bit;
        const char* name;
        QvxFeatureMask macro;
    } kBits[] = {
        // The published values, written out: a moved bit fails here.
        {0x1, "qvxFeatMmx", qvxFeatMmx},
        {0x2, "qvxFeatSse", qvxFeatSse},
        {0x4, "qvxFeatSse2", qvxFeatSse2},
        {0x8, "qvxFeatSse3", qvxFeatSse3},
        {0x10, "qvxFeatSsse3", qvxFeatSsse3},
        {0x20, "qvxFeatMovbe", qvxFeatMovbe},
        {0x40, "qvxFeatSse41", qvxFeatSse41},
        {0x80, "qvxFeatSse42", qvxFeatSse42},
        {0x100, "qvxFeatAvx", qvxFeatAvx},
        {0x200, "qvxFeatAvxOs", qvxFeatAvxOs},
        {0x400, "qvxFeatAes", qvxFeatAes},
        {0x800, "qvxFeatPclmulqdq", qvxFeatPclmulqdq},
        {0x1000, "qvxFeatFamily11Ext", qvxFeatFamily11Ext},
    };
    for (const auto& k : kBits) EXPECT_EQ(k.macro, k.bit) << k.name;
    std::set<std::string> labels;
    QvxFeatureMask named = 0;
    // The walk starts one below bit 0 and goes far past bit 12, so a lookup that accepts a bit
    // outside its table is seen.
    for (int32_t b = -1; b <= 64; ++b) {
        const char* name = qvxGetFeatureName(b);
        // Name and label must exist for the same bits.
        EXPECT_EQ(name == nullptr, qvxGetFeatureLabel(b) == nullptr) << b;
        // Leaving before the shift matters: at b = -1 the shift below would be undefined.
        if (!name) continue;
        const QvxFeatureMask bit = QvxFeatureMask(1) << b;
        named |= bit;
        for (const auto& k : kBits) {
            if (k.bit == bit) {
                EXPECT_STREQ(name, k.name);
            }
        }
        // insert reports false for a text already in the set, so two bits sharing a label fail.
        EXPECT_TRUE(labels.insert(qvxGetFeatureLabel(b)).second) << qvxGetFeatureLabel(b);
    }
    // Bits 0 to 12 together are 2^13 - 1 = 0x1FFF.
    EXPECT_EQ(named, 0x1FFFu) << "the 13 bits, each once, and nothing else";
    EXPECT_STREQ(qvxGetFeatureLabel(6), "SSE4.1");
}

// The requirements are exactly what qvxSetCodePathIndex checks: on a faked
// processor with all of them a path is accepted, without any one of them it
// is refused.
TEST(LibraryNames, PathRequirementsAreWhatSettingThePathChecks) {
    // -1 and 6 lie just outside the valid indexes 0 to 5.
    EXPECT_EQ(qvxGetCodePathDescription(-1), nullptr);
    EXPECT_EQ(qvxGetCodePathDescription(6), nullptr);
    EXPECT_EQ(qvxGetCodePathRequirements(6), 0u);
    for (int32_t p = 0; p < 6; ++p) {
        SCOPED_TRACE(qvxGetCodePathName(p));
        EXPECT_STREQ(qvxGetCodePathDescription(p), qvx::pathInfo(uint32_t(p)).description);
        const QvxFeatureMask needs = qvxGetCodePathRequirements(p);
        // A path that needed nothing would pass the loop below without a single check.
        ASSERT_NE(needs, 0u);
        EXPECT_EQ(qvx::pathChoiceFor(uint32_t(p), needs).status, qvxStsOk);
        for (int b = 0; b < 13; ++b) {
            const QvxFeatureMask bit = QvxFeatureMask(1) << b;
            // Removing one needed bit at a time shows that each is checked. Path 1 needs 0x2 | 0x4
            // = 0x6, so both 0x4 and 0x2 alone must be refused.
            if (needs & bit) {
                EXPECT_NE(qvx::pathChoiceFor(uint32_t(p), needs & ~bit).status, qvxStsOk);
            }
        }
    }
    EXPECT_EQ(qvxGetCodePathRequirements(1), qvxFeatSse | qvxFeatSse2);
    EXPECT_EQ(qvxGetCodePathRequirements(5), qvxFeatAvx | qvxFeatAvxOs);
}

}  // namespace
