// divRowRcp: bit for bit against its scalar model, and the documented
// behaviour that the model itself must show.
#include <gtest/gtest.h>
#include <vector>

#include "div/row_kernels.h"
#include "tests/models/rcp_model.h"
#include "tests/models/x86_ops.h"
#include "tests/support/bits.h"
#include "tests/support/row_sweep.h"
#include "tests/support/runnable.h"
#include "tests/support/telling_pair.h"

namespace {

using namespace qvxtest;
using qvxmodel::rcpFormula;

// Rows on 16-byte boundaries, or one row pushed off element alignment.
struct Rows {
    alignas(64) float divisor[48];
    alignas(64) float dividend[48];
    alignas(64) float dst[48];
};

TEST(DivRowRcp, MatchesModelOverLengthsAlignmentsAndSpecialValues) {
    sweepRowKernel(qvx::divRowRcp, qvxmodel::divRowRcpModel, SweepOptions{});
}

// The dividend alone picks the result: zero or NaN gives the quiet NaN 0x7FC00000, anything else
// an infinity with the dividend's sign. So 1 / -0 is +inf, where IEEE division gives -inf.
TEST(DivRowRcp, ZeroDivisorsGiveFixedValuesWhateverTheirSign) {
    struct Case {
        uint32_t dividend, divisor, quotient;
    };
    const Case cases[] = {
        {0x00000000, 0x00000000, 0x7FC00000},  // 0 / 0
        {0x00000000, 0x80000000, 0x7FC00000},  // 0 / -0
        {0x80000000, 0x00000000, 0x7FC00000},  // -0 / 0
        {0x7FC00000, 0x00000000, 0x7FC00000},  // NaN / 0
        {0x3F800000, 0x00000000, 0x7F800000},  // 1 / 0
        {0x3F800000, 0x80000000, 0x7F800000},  // 1 / -0
        {0xBF800000, 0x00000000, 0xFF800000},  // -1 / 0
        {0x3F800000, 0xFFC00000, 0x7FC00000},  // a NaN divisor beside a zero one
    };
    for (const Case& c : cases) {
        Rows r{};
        r.divisor[0] = floatOf(c.divisor);
        r.dividend[0] = floatOf(c.dividend);
        // This zero makes the kernel return 1 even in the last case, whose own divisor is a NaN.
        // That NaN comes out as 0x7FC00000, without its sign.
        r.divisor[1] = 0.0f;  // same group of 2 in every case
        r.dividend[1] = 1.0f;
        EXPECT_EQ(qvx::divRowRcp(r.divisor, r.dividend, r.dst, 2), 1);
        EXPECT_EQ(hexOf(r.dst[0]), hex32(c.quotient))
            << hex32(c.dividend) << " / " << hex32(c.divisor);
    }
}

TEST(DivRowRcp, NanDivisorWithoutZeroDivisorGoesThroughTheFormula) {
    Rows r{};
    r.divisor[0] = floatOf(0x7FA00001);
    r.dividend[0] = 3.0f;
    EXPECT_EQ(qvx::divRowRcp(r.divisor, r.dividend, r.dst, 1), 0);
    // Being a NaN is all that is asked here; its sign and payload are left open, unlike beside a
    // zero divisor.
    EXPECT_TRUE(isNanBits(bitsOf(r.dst[0])));
}

TEST(DivRowRcp, DemoQuotientDependsOnTheReciprocalAndIsExactBesideAZero) {
    Rows r{};
    r.divisor[0] = 204.0f;
    r.dividend[0] = 12750.0f;
    // One element with a nonzero divisor goes through the formula, so the result may be one unit
    // in the last place off 62.5.
    ASSERT_EQ(qvx::divRowRcp(r.divisor, r.dividend, r.dst, 1), 0);
    const uint32_t got = bitsOf(r.dst[0]);
    EXPECT_TRUE(got == 0x4279FFFF || got == 0x427A0000 || got == 0x427A0001) << hex32(got);
    EXPECT_EQ(hex32(got), hexOf(rcpFormula(204.0f, 12750.0f)));

    // The operands in slot 0 stay the same. The zero beside them sends the group of 2 to division,
    // which gives exactly 62.5.
    r.divisor[1] = 0.0f;
    ASSERT_EQ(qvx::divRowRcp(r.divisor, r.dividend, r.dst, 2), 1);
    EXPECT_EQ(hexOf(r.dst[0]), "0x427A0000");
}

TEST(DivRowRcp, HugeDivisorGivesZeroByTheFormulaAndOneByDivision) {
    QVX_SKIP_UNLESS_PUBLISHED_ARITHMETIC();
    Rows r{};
    // The reciprocal, 2^-127, lies below the normal range and the approximation returns 0 for it,
    // so the formula's product is 0 although the true quotient is 1.
    r.divisor[0] = r.dividend[0] = floatOf(0x7F000000);  // 2^127
    ASSERT_EQ(qvx::divRowRcp(r.divisor, r.dividend, r.dst, 1), 0);
    EXPECT_EQ(hexOf(r.dst[0]), "0x00000000");
    r.divisor[1] = 0.0f;
    ASSERT_EQ(qvx::divRowRcp(r.divisor, r.dividend, r.dst, 2), 1);
    EXPECT_EQ(r.dst[0], 1.0f);
}

TEST(DivRowRcp, ZeroDivisorSendsExactlyItsGroupOrBlockToDivision) {
    float d, n;
    // Division and the formula must give different bits for the pair, or the checks could not tell
    // which of them an element came from.
    if (!findTellingPair(rcpFormula, d, n))
        GTEST_SKIP() << "this processor's reciprocal makes the formula exact for every probe";
    struct Case {
        const char* what;
        size_t divisorOffset, dstOffset;  // bytes past a 64-byte boundary
        // Elements from exactFrom up to, but not including, exactTo share the zero's group or
        // block and must be divided.
        int len, zeroAt, exactFrom, exactTo;
    };
    // With dst at 4 mod 16, three elements lead to the boundary as groups of 1 and 2, so len 12
    // splits into 0, 1-2, 3-10 and 11. A zero at 10 therefore makes 3 to 10 exact and nothing
    // else. With a misaligned divisor there are no blocks of 8: len 9 splits into 4, 4 and 1.
    const Case cases[] = {
        {"aligned, one block of 8", 0, 0, 8, 0, 0, 8},
        {"misaligned divisor: groups of 4", 1, 0, 8, 0, 0, 4},
        {"misaligned, len 9: groups 4, 4, 1", 2, 0, 9, 8, 8, 9},
        {"aligned len 7: groups 4, 2, 1", 0, 0, 7, 5, 4, 6},
        {"dst at 4 mod 16: prologue 1", 0, 4, 12, 0, 0, 1},
        {"dst at 4 mod 16: prologue 2", 0, 4, 12, 2, 1, 3},
        {"dst at 4 mod 16: block after the prologue", 0, 4, 12, 10, 3, 11},
        {"dst at 4 mod 16: last group of 1", 0, 4, 12, 11, 11, 12},
        {"dst at 12 mod 16: prologue 1, then a block", 0, 12, 9, 4, 1, 9},
        {"dst at 8 mod 16: prologue 2", 0, 8, 6, 1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alignas(64) unsigned char bytes[3][256];
        std::vector<float> divisor(size_t(c.len), d), dividend(size_t(c.len), n),
            dst(size_t(c.len));
        divisor[size_t(c.zeroAt)] = 0.0f;
        unsigned char* pd = bytes[0] + c.divisorOffset;
        unsigned char* pq = bytes[2] + c.dstOffset;
        // Copied as bytes, because a divisor offset of 1 or 2 puts the row off float alignment.
        std::memcpy(pd, divisor.data(), divisor.size() * 4);
        std::memcpy(bytes[1], dividend.data(), dividend.size() * 4);
        ASSERT_EQ(qvx::divRowRcp(reinterpret_cast<float*>(pd), reinterpret_cast<float*>(bytes[1]),
                                 reinterpret_cast<float*>(pq), c.len),
                  1);
        std::memcpy(dst.data(), pq, dst.size() * 4);
        for (int i = 0; i < c.len; ++i) {
            // The zero's own slot holds a fixed special value, which belongs to neither side of
            // the comparison.
            if (i == c.zeroAt) continue;
            const bool exact = i >= c.exactFrom && i < c.exactTo;
            // Both sides of the range are checked, so dividing too many elements fails as surely
            // as dividing too few.
            EXPECT_EQ(hexOf(dst[size_t(i)]), hexOf(exact ? n / d : rcpFormula(d, n)))
                << "element " << i << " should come from " << (exact ? "division" : "the formula");
        }
    }
}

}  // namespace
