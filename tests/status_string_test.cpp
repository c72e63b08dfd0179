#include <climits>
#include <gtest/gtest.h>
#include <set>
#include <string>

#include <qvx/status.h>

namespace {

TEST(StatusString, EveryCodeHasItsOwnConstantDescription) {
    const qvxStatus kCodes[] = {qvxStsOk,
                                qvxStsZeroDivisor,
                                qvxStsForeignVendor,
                                qvxStsUnknownCpuType,
                                qvxStsCpuUnsupported,
                                qvxStsBadSize,
                                qvxStsNullPtr,
                                qvxStsBadStep,
                                qvxStsNoCodePath};
    std::set<std::string> seen;
    for (qvxStatus s : kCodes) {
        const char* text = qvxGetStatusString(s);
        ASSERT_NE(text, nullptr) << s;
        EXPECT_STRNE(text, "") << s;
        EXPECT_STRNE(text, "unknown status") << s;
        EXPECT_EQ(qvxGetStatusString(s), text) << "the same constant string every time";
        EXPECT_TRUE(seen.insert(text).second) << s << " shares its text: " << text;
    }
}

TEST(StatusString, ValuesThatAreNoCodeAreUnknown) {
    for (qvxStatus s : {1, -1, 5, 7, 19, 22, 35, 37, -7, -13, -15, INT_MAX, INT_MIN})
        EXPECT_STREQ(qvxGetStatusString(s), "unknown status") << s;
}

}  // namespace
