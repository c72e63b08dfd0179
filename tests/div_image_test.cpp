// qvxiDiv and qvxDivVec: argument checks and their order, the row walk
// and status merging, on every path this processor runs.
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include <qvx/codepath.h>
#include <qvx/div.h>

#include "core/cpu_features.h"
#include "dispatch/codepath_state.h"
#include "div/row_kernels.h"
#include "tests/support/bits.h"
#include "tests/support/expected_paths.h"
#include "tests/support/fake_cpu.h"
#include "tests/support/runnable.h"

namespace {

using namespace qvxtest;

using DivImage = PerPath;

TEST_P(DivImage, ArgumentChecksInOrderTouchNothing) {
    struct Case {
        const char* what;
        bool nullDivisor, nullDividend, nullDst;
        int32_t width, height, divisorStep, dividendStep, dstStep;
        qvxStatus want;
    };
    const Case cases[] = {
        {"null divisor", true, false, false, 4, 2, 16, 16, 16, qvxStsNullPtr},
        {"null dividend", false, true, false, 4, 2, 16, 16, 16, qvxStsNullPtr},
        {"null dst before a zero width", false, false, true, 0, 2, 16, 16, 16, qvxStsNullPtr},
        {"null dst before a zero step", false, false, true, 4, 2, 0, 16, 16, qvxStsNullPtr},
        {"zero width before a zero step", false, false, false, 0, 2, 0, 16, 16, qvxStsBadSize},
        {"negative height", false, false, false, 4, -1, 16, 16, 16, qvxStsBadSize},
        {"zero height", false, false, false, 4, 0, 16, 16, 16, qvxStsBadSize},
        {"zero divisor step", false, false, false, 4, 2, 0, 16, 16, qvxStsBadStep},
        {"zero dividend step", false, false, false, 4, 2, 16, 0, 16, qvxStsBadStep},
        {"negative dst step, even with one row", false, false, false, 4, 1, 16, 16, -16,
         qvxStsBadStep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> d(8, 2.0f), n(8, 1.0f), q(8, floatOf(0x7F801234));
        const std::vector<float> d0 = d, n0 = n, q0 = q;
        const QvxSize size{c.width, c.height};
        EXPECT_EQ(qvxiDiv(c.nullDivisor ? nullptr : d.data(), c.divisorStep,
                          c.nullDividend ? nullptr : n.data(), c.dividendStep,
                          c.nullDst ? nullptr : q.data(), c.dstStep, size),
                  c.want);
        EXPECT_EQ(0, std::memcmp(d.data(), d0.data(), 32));
        EXPECT_EQ(0, std::memcmp(n.data(), n0.data(), 32));
        EXPECT_EQ(0, std::memcmp(q.data(), q0.data(), 32));
    }
    std::vector<float> d(4, 2.0f), n(4, 1.0f), q(4, 0.0f);
    EXPECT_EQ(qvxDivVec(nullptr, n.data(), q.data(), 4), qvxStsNullPtr);
    EXPECT_EQ(qvxDivVec(d.data(), n.data(), nullptr, 0), qvxStsNullPtr);
    EXPECT_EQ(qvxDivVec(d.data(), n.data(), q.data(), 0), qvxStsBadSize);
    EXPECT_EQ(qvxDivVec(d.data(), n.data(), q.data(), -5), qvxStsBadSize);
    EXPECT_EQ(q[0], 0.0f);
}

TEST_P(DivImage, EveryRowIsDividedAndTheFirstWarningKept) {
    // 3 rows of 5 with a padded step; zero divisors in rows 0 and 2.
    // Each row must equal the row-level division of the same row at the
    // same alignment.
    constexpr int kW = 5, kH = 3, kStep = 7;
    alignas(64) float d[kStep * kH], n[kStep * kH], q[kStep * kH], e[kStep * kH];
    for (int i = 0; i < kStep * kH; ++i) d[i] = 1.0f + float(i), n[i] = 3.0f, q[i] = e[i] = -1.0f;
    d[1] = 0.0f;
    d[2 * kStep + 4] = -0.0f;
    const int32_t bytes = kStep * 4;
    EXPECT_EQ(qvxiDiv(d, bytes, n, bytes, q, bytes, {kW, kH}), qvxStsZeroDivisor);
    const qvxStatus rowStatus[kH] = {qvxStsZeroDivisor, qvxStsOk, qvxStsZeroDivisor};
    for (int y = 0; y < kH; ++y)
        EXPECT_EQ(qvxDivVec(d + y * kStep, n + y * kStep, e + y * kStep, kW), rowStatus[y]);
    for (int i = 0; i < kStep * kH; ++i)
        EXPECT_EQ(hexOf(q[i]), hexOf(e[i])) << "element " << i % kStep << " of row " << i / kStep;
    EXPECT_TRUE(std::isinf(q[1]) && std::isinf(q[2 * kStep + 4]));
    // Without zero divisors: qvxStsOk.
    d[1] = 1.0f;
    d[2 * kStep + 4] = 1.0f;
    EXPECT_EQ(qvxiDiv(d, bytes, n, bytes, q, bytes, {kW, kH}), qvxStsOk);
}

TEST_P(DivImage, RowsAreWalkedFromTheTopEvenWhenStepsOverlapThem) {
    // Width 3, height 2, steps of one element: rows overlap; row 1
    // overwrites what row 0 wrote to elements 1 and 2. Steps that are
    // not multiples of 4 are accepted too.
    float d[4] = {1.0f, 2.0f, 4.0f, 8.0f}, n[4] = {3.0f, 3.0f, 3.0f, 3.0f}, q[4] = {};
    ASSERT_EQ(qvxiDiv(d, 4, n, 4, q, 4, {3, 2}), qvxStsOk);
    float row0[3], row1[3];
    ASSERT_EQ(qvxDivVec(d, n, row0, 3), qvxStsOk);
    ASSERT_EQ(qvxDivVec(d + 1, n + 1, row1, 3), qvxStsOk);
    EXPECT_EQ(bitsOf(q[0]), bitsOf(row0[0]));
    for (int i = 1; i < 4; ++i) EXPECT_EQ(bitsOf(q[i]), bitsOf(row1[i - 1])) << i;

    alignas(16) unsigned char buf[64] = {};
    float one = 1.0f;
    for (int i = 0; i < 4; ++i) std::memcpy(buf + 1 + 5 * i, &one, 4);
    alignas(16) float out[4] = {}, want[4] = {};
    // Divisor rows 5 bytes apart, at odd addresses.
    ASSERT_EQ(qvxiDiv(reinterpret_cast<const float*>(buf + 1), 5, n, 4, out, 4, {1, 4}), qvxStsOk);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(qvxDivVec(reinterpret_cast<const float*>(buf + 1 + 5 * i), n + i, want + i, 1),
                  qvxStsOk);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(hexOf(out[i]), hexOf(want[i])) << i;
}

// Each path runs its own kernel: every row of qvxiDiv equals the kernel the
// path is documented to run (the tests' table, not the registry) applied to
// the same row at the same addresses. The rows hold zero
// divisors (0 / 0 tells the kernels' special values apart) and are long
// enough for every kernel's blocks.
TEST_P(DivImage, EachPathRunsItsOwnKernel) {
    constexpr int kW = 41, kH = 3, kStep = 45;  // rows start at different alignments
    alignas(64) float d[kStep * kH], n[kStep * kH], q[kStep * kH], e[kStep * kH];
    for (int i = 0; i < kStep * kH; ++i) {
        d[i] = 1.0f + float(i % 23) / 7.0f;
        n[i] = 3.0f + float(i % 11);
        q[i] = e[i] = -1.0f;
    }
    d[3] = n[3] = 0.0f;
    d[kStep + 20] = -0.0f;
    EXPECT_EQ(qvxiDiv(d, kStep * 4, n, kStep * 4, q, kStep * 4, {kW, kH}), qvxStsZeroDivisor);
    for (int y = 0; y < kH; ++y)
        kExpectedPaths[path()].kernel(d + y * kStep, n + y * kStep, e + y * kStep, kW);
    for (int i = 0; i < kStep * kH; ++i)
        ASSERT_EQ(hexOf(q[i]), hexOf(e[i])) << "element " << i % kStep << " of row " << i / kStep;
}

QVX_INSTANTIATE_PER_PATH(DivImage);

// A processor without SSE runs no kernel. The selection stores the base
// path for callers to see and the refusing entry for the divisions, which
// check their arguments as always and then return qvxStsNoCodePath,
// touching nothing; the setter cannot leave that entry either.
TEST(DivImageNoSse, TheDivisionsRefuseAfterTheirChecks) {
    FakeCpu cpu;
    cpu.expectedVendor().features(0, cpuid1::kEdxMmx);
    EXPECT_EQ(qvxSelectCodePath(), qvxStsCpuUnsupported);
    EXPECT_EQ(qvxGetCodePathIndex(), 0);
    EXPECT_STREQ(qvxGetCodePathName(qvxGetCodePathIndex()), "base");
    EXPECT_EQ(qvxGetEnabledFeatures(), qvxFeatMmx);
    for (int32_t index : {0, 1, 5}) EXPECT_EQ(qvxSetCodePathIndex(index), qvxStsCpuUnsupported);

    float d[4] = {2.0f, 0.0f, 4.0f, 8.0f}, n[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float sentinel = floatOf(0x7F801234);
    float q[4] = {sentinel, sentinel, sentinel, sentinel};
    const struct {
        const char* what;
        qvxStatus image, row;  // qvxiDiv, qvxDivVec
        const float* divisor;
        float* dst;
        int32_t width, step;
    } cases[] = {
        {"valid arguments", qvxStsNoCodePath, qvxStsNoCodePath, d, q, 4, 16},
        {"null divisor first", qvxStsNullPtr, qvxStsNullPtr, nullptr, q, 0, 0},
        {"null dst", qvxStsNullPtr, qvxStsNullPtr, d, nullptr, 4, 16},
        {"zero width", qvxStsBadSize, qvxStsBadSize, d, q, 0, 16},
        {"zero step", qvxStsBadStep, qvxStsNoCodePath, d, q, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(qvxiDiv(c.divisor, c.step, n, c.step, c.dst, c.step, {c.width, 2}), c.image);
        EXPECT_EQ(qvxDivVec(c.divisor, n, c.dst, c.width), c.row);
        for (float v : q) EXPECT_EQ(hexOf(v), hexOf(sentinel));
    }

    // A later selection on a processor with SSE divides again.
    cpu.features(0, cpuid1::kEdxMmx | cpuid1::kEdxSse);
    qvx::resetFeatureMaskCacheForTesting();
    EXPECT_EQ(qvxSelectCodePath(), qvxStsCpuUnsupported);
    EXPECT_EQ(qvxiDiv(d, 16, n, 16, q, 16, {4, 1}), qvxStsZeroDivisor);
    EXPECT_EQ(hexOf(q[0]), hexOf(0.5f));
}

}  // namespace
