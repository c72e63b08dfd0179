/*
 * Checks the text behind each listed status code: present, distinct, fit for a one-line message,
 * and different from the fallback that other integers get. The tests share only the list of codes,
 * so a code left out of it is not checked here.
 */
#include <cctype>
#include <climits>
#include <gtest/gtest.h>
#include <set>
#include <string>

#include <qvx/status.h>

namespace {

const qvxStatus kCodes[] = {qvxStsOk,
                            qvxStsZeroDivisor,
                            qvxStsForeignVendor,
                            qvxStsUnknownCpuType,
                            qvxStsCpuUnsupported,
                            qvxStsBadSize,
                            qvxStsNullPtr,
                            qvxStsOutOfRange,
                            qvxStsBadStep,
                            qvxStsNoCodePath};

TEST(StatusString, EveryCodeHasItsOwnConstantDescription) {
    std::set<std::string> seen;
    for (qvxStatus s : kCodes) {
        const char* text = qvxGetStatusString(s);
        // Fatal, because building a std::string from a null pointer below would be undefined.
        ASSERT_NE(text, nullptr) << s;
        EXPECT_STRNE(text, "") << s;
        EXPECT_STRNE(text, "unknown status") << s;
        // Compares the pointers, not the characters, so a text rebuilt in another buffer would
        // fail.
        EXPECT_EQ(qvxGetStatusString(s), text) << "the same constant string every time";
        EXPECT_TRUE(seen.insert(text).second) << s << " shares its text: " << text;
    }
}

// Tools print "<code> <name>: <text>" on one line.
TEST(StatusString, TextsFitAfterTheCodeOnOneLine) {
    for (qvxStatus s : kCodes) {
        const std::string text = qvxGetStatusString(s);
        EXPECT_EQ(text.find('\n'), std::string::npos) << s << ": " << text;
        // The cast keeps a negative char out of islower, whose argument must be an unsigned char
        // value or EOF.
        EXPECT_TRUE(std::islower(static_cast<unsigned char>(text.front()))) << s << ": " << text;
        EXPECT_NE(text.back(), '.') << s << ": " << text;
    }
}

TEST(StatusString, ValuesThatAreNoCodeAreUnknown) {
    for (qvxStatus s : {1, -1, 5, 7, 19, 22, 35, 37, -7, -15, INT_MAX, INT_MIN})
        EXPECT_STREQ(qvxGetStatusString(s), "unknown status") << s;
}

}  // namespace
