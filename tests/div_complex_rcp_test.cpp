// divRowComplexRcp: bit for bit against its scalar model, the lane masks of
// its result, and the worked values that fix the order of its steps.
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include <qvx/kernels_f32.h>

#include "tests/models/complex_model.h"
#include "tests/support/bits.h"
#include "tests/support/complex_accuracy.h"
#include "tests/support/complex_sweep.h"
#include "tests/support/scoped_mxcsr.h"

namespace {

using namespace qvxtest;
using qvxmodel::complexRcpLane;

TEST(DivRowComplexRcp, MatchesModelOverLengthsAlignmentsAndSpecialValues) {
    sweepComplexRowKernel(divRowComplexRcp, qvxmodel::divRowComplexRcpModel, ComplexSweepOptions{});
}

// Every step rounds on its own under the caller's rounding control, so a
// directed mode shows the order of the steps in more last bits.
TEST(DivRowComplexRcp, MatchesModelUnderDirectedRounding) {
    for (uint32_t csr : {0x3F80u, 0x5F80u}) {  // toward -inf, toward +inf
        SCOPED_TRACE("MXCSR " + hex32(csr));
        ComplexSweepOptions o;
        o.maxLen = 12;
        o.seed = csr;
        {
            ScopedMxcsr mode(csr);
            sweepComplexRowKernel(divRowComplexRcp, qvxmodel::divRowComplexRcpModel, o);
        }
        if (HasFatalFailure()) return;
    }
}

std::string hexOf(QvxComplexF32 z) { return qvxtest::hexOf(z.re) + " " + qvxtest::hexOf(z.im); }

// The steps with a given reciprocal: the last bit depends on the order
// t = den*r, u = 2 - t, w = u*r, then nr*w and ni*w.
TEST(DivRowComplexRcp, WorkedValuesForGivenReciprocals) {
    struct Case {
        QvxComplexF32 divisor, dividend;
        uint32_t r, re, im;
    };
    static uint32_t given;
    const Case cases[] = {
        {{1, 0}, {1, 0}, 0x3F7FF000, 0x3F7FFFFF, 0x00000000},
        {{1, 2}, {3, 4}, 0x3E4CC000, 0x400CCCCC, 0xBECCCCCC},
        {{1, 2}, {3, 4}, 0x3E4CCCCD, 0x400CCCCD, 0xBECCCCCD},
    };
    for (const Case& c : cases) {
        given = c.r;
        bool zero = true;
        const QvxComplexF32 q =
            complexRcpLane(c.divisor, c.dividend, zero, [](float) { return floatOf(given); });
        EXPECT_FALSE(zero);
        EXPECT_EQ(hexOf(q), hex32(c.re) + " " + hex32(c.im)) << "reciprocal " << hex32(c.r);
    }
    // And the kernel agrees with the steps on this processor's reciprocal.
    alignas(16) QvxComplexF32 d[1] = {{1, 2}}, n[1] = {{3, 4}}, q[1];
    EXPECT_EQ(divRowComplexRcp(d, n, q, 1), 0);
    bool zero;
    EXPECT_EQ(hexOf(q[0]), hexOf(complexRcpLane(d[0], n[0], zero)));
}

TEST(DivRowComplexRcp, ZeroSquaredMagnitudeGivesNanPartsAndItsLaneBit) {
    const uint32_t z = 0x00000000, mz = 0x80000000;
    struct Case {
        uint32_t dre, dim, nre, nim, re, im;
    };
    const Case cases[] = {
        {z, z, 0x3F800000, 0x40000000, 0x7FC00000, 0x7FC00000},    // 0 + 0i
        {mz, z, 0x3F800000, 0xC0000000, 0x7FC00000, 0x7FC00000},   // -0 + 0i
        {z, mz, z, z, 0x7FC00000, 0x7FC00000},                     // 0 / 0
        {mz, mz, 0x7F7FFFFF, 0x3F800000, 0x7FC00000, 0x7FC00000},  // -0 - 0i
        {0x0DA24260, 0x0DA24260, 0x3F800000, 0x3F800000, 0x7FC00000,
         0x7FC00000},  // 1e-30 + 1e-30i: both squares underflow
        // A NaN dividend part survives through its numerators.
        {z, z, 0x7FA00001, 0x3F800000, 0x7FE00001, 0x7FE00001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex32(c.dre) + " " + hex32(c.dim));
        alignas(16) QvxComplexF32 d[4] = {{1, 1}, {2, 3}, {0, 1}, {1, 1}},
                                  n[4] = {{1, 0}, {1, 2}, {5, 5}, {1, 1}}, q[4];
        for (int lane = 0; lane < 4; ++lane) {
            QvxComplexF32 dd[4], nn[4];
            std::memcpy(dd, d, sizeof d);
            std::memcpy(nn, n, sizeof n);
            dd[lane] = {floatOf(c.dre), floatOf(c.dim)};
            nn[lane] = {floatOf(c.nre), floatOf(c.nim)};
            EXPECT_EQ(divRowComplexRcp(dd, nn, q, 4), 1 << lane);
            EXPECT_EQ(hexOf(q[lane]), hex32(c.re) + " " + hex32(c.im)) << "lane " << lane;
        }
    }
}

// Which lane an element takes, and so the result, follows the grouping.
TEST(DivRowComplexRcp, ResultIsTheOrOfLaneMasksOverTheGroups) {
    struct Case {
        const char* what;
        size_t dstOffset;  // bytes past a 64-byte boundary
        int len;
        std::vector<int> zeros;
        int32_t result;
    };
    const Case cases[] = {
        {"aligned len 5: group of 4, zero in element 4 (a group of 1)", 0, 5, {4}, 1},
        {"aligned len 5: zero in element 1", 0, 5, {1}, 2},
        {"dst at 8 mod 16 len 5: groups 1, 4, zero in element 1", 8, 5, {1}, 1},
        {"dst at 8 mod 16: zero in element 0 (the group of 1)", 8, 5, {0}, 1},
        {"dst at 12 mod 16: groups 1, 4, 2", 12, 7, {0, 4, 6}, 1 | 8 | 2},
        {"dst at 4 mod 16: groups 4, 2, 1", 4, 7, {3, 5}, 8 | 2},
        {"two groups of 4 OR their masks", 0, 8, {1, 6}, 2 | 4},
        {"every lane", 0, 4, {0, 1, 2, 3}, 15},
        {"len 2: filler lanes never count", 0, 2, {1}, 2},
        {"len 1", 0, 1, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alignas(64) unsigned char bytes[3][128];
        std::vector<QvxComplexF32> d(size_t(c.len), QvxComplexF32{3, -1}),
            n(size_t(c.len), QvxComplexF32{1, 1});
        for (int k : c.zeros) d[size_t(k)] = {0, 0};
        std::memcpy(bytes[0], d.data(), d.size() * 8);
        std::memcpy(bytes[1], n.data(), n.size() * 8);
        auto* q = reinterpret_cast<QvxComplexF32*>(bytes[2] + c.dstOffset);
        EXPECT_EQ(divRowComplexRcp(reinterpret_cast<QvxComplexF32*>(bytes[0]),
                                   reinterpret_cast<QvxComplexF32*>(bytes[1]), q, c.len),
                  c.result);
    }
}

TEST(DivRowComplexRcp, NanDivisorPartGivesNanPartsAndNoResultBit) {
    alignas(16) QvxComplexF32 d[2] = {{floatOf(0x7FC00001), 1}, {1, floatOf(0xFFA00000)}};
    alignas(16) QvxComplexF32 n[2] = {{1, 2}, {3, 4}}, q[2];
    EXPECT_EQ(divRowComplexRcp(d, n, q, 2), 0);
    for (const QvxComplexF32& z : q) {
        EXPECT_TRUE(isNanBits(bitsOf(z.re))) << hexOf(z);
        EXPECT_TRUE(isNanBits(bitsOf(z.im))) << hexOf(z);
    }
}

TEST(DivRowComplexRcp, OrdinaryQuotientsAgainstComplexDivision) {
    const int64_t worst = largestUlpError(divRowComplexRcp, 4096, 7);
    RecordProperty("largest_ulp_error", int(worst));
    std::printf(
        "divRowComplexRcp: largest difference from rounded complex<double> division: %lld ulp\n",
        static_cast<long long>(worst));
    EXPECT_LT(worst, 1 << 12);
}

}  // namespace
