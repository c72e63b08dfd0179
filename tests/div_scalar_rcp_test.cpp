// divScalarByRowRcp: bit for bit against its scalar model, and the grouping
// and value handling that the model itself must show.
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include <qvx/kernels_f32.h>

#include "tests/models/rcp_model.h"
#include "tests/models/scalar_rcp_model.h"
#include "tests/models/x86_ops.h"
#include "tests/support/bits.h"
#include "tests/support/row_sweep.h"
#include "tests/support/telling_pair.h"

namespace {

using namespace qvxtest;
using qvxmodel::rcpFormula;

// The sweep's dividend row holds the value in element 0; in place over the
// dividend, the value lies in the destination and is overwritten first.
TEST(DivScalarByRowRcp, MatchesModelOverLengthsAlignmentsAndSpecialValues) {
    sweepRowKernel(divScalarByRowRcp, qvxmodel::divScalarByRowRcpModel, SweepOptions{});
}

TEST(DivScalarByRowRcp, ZeroDivisorsGiveFixedValues) {
    struct Case {
        uint32_t value, divisor, quotient;
    };
    const Case cases[] = {
        {0x00000000, 0x00000000, 0x7FC00000},  // 0 / 0
        {0x3F800000, 0x80000000, 0x7F800000},  // 1 / -0
        {0xBF800000, 0x00000000, 0xFF800000},  // -1 / +0
        {0x7FC00000, 0x00000000, 0x7FC00000},  // NaN / 0
        {0xFFA00001, 0x80000000, 0x7FC00000},  // signalling NaN / -0
    };
    for (const Case& c : cases) {
        alignas(16) float divisor[2] = {floatOf(c.divisor), 3.0f};
        alignas(16) float dst[2];
        const float value = floatOf(c.value);
        EXPECT_EQ(divScalarByRowRcp(divisor, &value, dst, 2), 1);
        EXPECT_EQ(hexOf(dst[0]), hex32(c.quotient)) << hex32(c.value) << " / " << hex32(c.divisor);
    }
    // A NaN value over a non-zero divisor is a NaN by either way.
    alignas(16) float divisor[2] = {3.0f, 0.0f};
    alignas(16) float dst[2];
    const float nan = floatOf(0x7FA00001);
    EXPECT_EQ(divScalarByRowRcp(divisor, &nan, dst, 1), 0);
    EXPECT_TRUE(isNanBits(bitsOf(dst[0]))) << hexOf(dst[0]);
    EXPECT_EQ(divScalarByRowRcp(divisor, &nan, dst, 2), 1);
    EXPECT_EQ(hexOf(dst[0]), "0x7FE00001");
}

// Unlike divRowRcp, a zero divisor in a block of 8 sends only its own half
// to division.
TEST(DivScalarByRowRcp, ZeroDivisorSendsExactlyItsGroupToDivision) {
    float d, v;
    if (!findTellingPair(rcpFormula, d, v))
        GTEST_SKIP() << "this processor's reciprocal makes the formula exact for every probe";
    struct Case {
        const char* what;
        size_t divisorOffset, valueOffset, dstOffset;  // bytes past a 64-byte boundary
        int len, zeroAt, exactFrom, exactTo;
    };
    const Case cases[] = {
        {"aligned len 8: lower half of the block", 0, 0, 0, 8, 0, 0, 4},
        {"aligned len 8: upper half of the block", 0, 0, 0, 8, 6, 4, 8},
        {"value at an odd address plays no part", 0, 3, 0, 8, 5, 4, 8},
        {"divisor at an odd address, len 9: groups 4, 4, 1", 1, 0, 0, 9, 8, 8, 9},
        {"divisor at an odd address, len 9: second group", 1, 0, 0, 9, 4, 4, 8},
        {"dst at an odd address: groups of 4", 0, 0, 2, 9, 1, 0, 4},
        {"dst at 4 mod 16, len 12: prologue 1", 0, 0, 4, 12, 0, 0, 1},
        {"dst at 4 mod 16, len 12: prologue 2", 0, 0, 4, 12, 2, 1, 3},
        {"dst at 4 mod 16, len 12: block's upper half", 0, 0, 4, 12, 9, 7, 11},
        {"dst at 4 mod 16, len 12: last group of 1", 0, 0, 4, 12, 11, 11, 12},
        {"divisor off 16 bytes, dst aligned: same grouping", 8, 0, 0, 8, 2, 0, 4},
        {"aligned len 7: groups 4, 2, 1", 0, 0, 0, 7, 5, 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alignas(64) unsigned char bytes[3][256];
        std::vector<float> divisor(size_t(c.len), d), dst(size_t(c.len));
        divisor[size_t(c.zeroAt)] = 0.0f;
        unsigned char* pd = bytes[0] + c.divisorOffset;
        unsigned char* pv = bytes[1] + c.valueOffset;
        unsigned char* pq = bytes[2] + c.dstOffset;
        std::memcpy(pd, divisor.data(), divisor.size() * 4);
        std::memcpy(pv, &v, 4);
        ASSERT_EQ(divScalarByRowRcp(reinterpret_cast<float*>(pd), reinterpret_cast<float*>(pv),
                                    reinterpret_cast<float*>(pq), c.len),
                  1);
        std::memcpy(dst.data(), pq, dst.size() * 4);
        for (int i = 0; i < c.len; ++i) {
            if (i == c.zeroAt) continue;
            const bool exact = i >= c.exactFrom && i < c.exactTo;
            EXPECT_EQ(hexOf(dst[size_t(i)]), hexOf(exact ? v / d : rcpFormula(d, v)))
                << "element " << i << " should come from " << (exact ? "division" : "the formula");
        }
    }
}

// The value is read once, before any store: wherever it lies in either row,
// every quotient comes from the value on entry.
TEST(DivScalarByRowRcp, ValueInsideARowIsReadOnceOnEntry) {
    struct Case {
        const char* what;
        bool overDivisor;  // dst is the divisor row, else a row of its own
        int valueAt;       // element of dst that holds the value
    };
    const Case cases[] = {
        {"value at dst[0]", false, 0},
        {"value at dst[5]", false, 5},
        {"value at dst[20], last element", false, 20},
        {"in place over the divisor, value at element 9", true, 9},
    };
    const int len = 21;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alignas(16) float divisor[len], dst[len];
        for (int i = 0; i < len; ++i) divisor[i] = 1.0f + float(i) * 0.375f;
        divisor[3] = 0.0f;  // some groups take the per-element way
        float* row = c.overDivisor ? divisor : dst;
        const float value = 7.25f;
        std::vector<float> entry(divisor, divisor + len);
        if (c.overDivisor) entry[size_t(c.valueAt)] = value;
        std::vector<float> valueRow(size_t(len), value);
        row[c.valueAt] = value;
        const ModelResult model = qvxmodel::divScalarByRowRcpModel(
            entry, valueRow, {uintptr_t(divisor), uintptr_t(&row[c.valueAt]), uintptr_t(row)});
        EXPECT_EQ(divScalarByRowRcp(divisor, &row[c.valueAt], row, len), 1);
        for (int i = 0; i < len; ++i)
            EXPECT_EQ(hexOf(row[i]), hexOf(model.quotients[size_t(i)])) << "element " << i;
    }
}

}  // namespace
