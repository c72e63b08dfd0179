// qvxiDivReplayParallel against one qvxiDivReplay call: the same status and
// bits for every path and reciprocal, over layouts, stated residues, steps
// that move the residues from row to row, in-place and overlapping rows,
// and MXCSR modes; MXCSR left as found; and a large image at the published
// threshold.
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include <qvx/replay.h>

#include "dispatch/div_parallel.h"
#include "tests/replay/replay_support.h"
#include "tests/replay/synthetic_rcp.h"
#include "tests/support/bits.h"
#include "tests/support/row_sweep.h"
#include "tests/support/scoped_mxcsr.h"

namespace {

using namespace qvxtest;

constexpr int32_t kPaths = 6;  // the replay's paths, 0 to 5

// Every image banded, whatever its size, for a test's lifetime.
class ReplayBanded : public ::testing::Test {
protected:
    void SetUp() override {
        if (!hostHasSse2()) GTEST_SKIP() << "the replay needs SSE2";
        qvx::setMinParallelElementsForTesting(1);
        synthetic_ = load(tableFileBytes(syntheticEntry, kSyntheticZeroFrom));
        ASSERT_TRUE(synthetic_ != nullptr);
        rcps_ = {{"exact", qvxReciprocalExact()}, {"synthetic table", synthetic_.get()}};
        std::string why;
        if (const QvxReciprocal* here = hereReciprocal(&why)) rcps_.push_back({"here", here});
    }
    void TearDown() override { qvx::setMinParallelElementsForTesting(0); }

    struct Named {
        const char* name;
        const QvxReciprocal* rcp;
    };
    RcpPtr synthetic_;
    std::vector<Named> rcps_;
};

// One buffer holding the three images at byte offsets; values from
// ValueSource (specials and zero divisors among them), NaN-free padding.
std::vector<unsigned char> filled(size_t bytes, uint32_t seed) {
    std::vector<unsigned char> b(bytes);
    ValueSource values(seed);
    for (size_t i = 0; i + 4 <= b.size(); i += 8) {
        const float d = values.divisor(), n = values.dividend();
        std::memcpy(&b[i], &d, 4);
        if (i + 8 <= b.size()) std::memcpy(&b[i + 4], &n, 4);
    }
    return b;
}

TEST_F(ReplayBanded, SameStatusAndBitsAsOneReplayCall) {
    struct Case {
        const char* what;
        int32_t width, height;
        int32_t divisorAt, dividendAt, dstAt;  // byte offsets into one buffer
        int32_t divisorStep, dividendStep, dstStep;
        bool stated;  // residues other than the rows' own
    };
    constexpr int32_t far = 1 << 16;
    const Case cases[] = {
        {"one row", 40, 1, 0, far, 2 * far, 160, 160, 160, false},
        {"rows of one element", 1, 9, 4, far + 8, 2 * far, 4, 4, 4, false},
        {"odd steps, rows at every residue", 29, 67, 1, far + 6, 2 * far + 3, 121, 119, 117, false},
        {"odd steps, stated residues", 29, 67, 1, far + 6, 2 * far + 3, 121, 119, 117, true},
        {"steps of 32 plus 4, stated", 37, 40, 0, far, 2 * far, 164, 164, 164, true},
        {"in place over the dividend", 33, 50, 0, far + 4, far + 4, 140, 140, 140, false},
        {"in place over the divisor", 33, 50, 8, far, 8, 140, 140, 140, true},
        {"dst one row below the dividend", 24, 30, 0, far, far + 96, 96, 96, 96, false},
        {"dst half a row past the divisor", 24, 30, 0, far, 48, 96, 96, 96, false},
        {"dst rows overlapping each other", 24, 30, 0, far, 2 * far, 96, 96, 88, false},
        {"300 rows of 16", 16, 300, 12, far + 20, 2 * far + 28, 64, 68, 72, true},
    };
    const QvxRowResidues stated{7, 30, 13};
    // Under an emulator or valgrind: two modes and two thread counts.
    const std::vector<uint32_t> modes = slowRun() ? std::vector<uint32_t>{0x1F80, 0x9FC0}
                                                  : std::vector<uint32_t>{0x1F80, 0x5F80, 0x9FC0};
    const std::vector<int32_t> threadCounts =
        slowRun() ? std::vector<int32_t>{0, 3} : std::vector<int32_t>{0, 2, 3, 8, 65};
    for (const Case& c : cases) {
        const std::vector<unsigned char> base = filled(size_t(3 * far), uint32_t(c.height));
        for (const Named& r : rcps_) {
            for (int32_t p = 0; p < kPaths; ++p) {
                for (uint32_t mode : modes) {
                    if (!csrHere(mode)) continue;
                    ScopedMxcsr csr(mode);
                    // As read back: valgrind keeps no MXCSR modes.
                    const uint32_t found = currentMxcsr();
                    // Both at the same alignment: overlapping rows' bits
                    // depend on where the blocks fall.
                    std::vector<unsigned char> wantBytes(base.size() + 64),
                        gotBytes(base.size() + 64);
                    unsigned char* want =
                        wantBytes.data() + (64 - uintptr_t(wantBytes.data()) % 64);
                    unsigned char* got = gotBytes.data() + (64 - uintptr_t(gotBytes.data()) % 64);
                    std::memcpy(want, base.data(), base.size());
                    const auto f = [](unsigned char* b, int32_t at) {
                        return reinterpret_cast<float*>(b + at);
                    };
                    const QvxRowResidues* at = c.stated ? &stated : nullptr;
                    const QvxSize size{c.width, c.height};
                    const qvxStatus s = qvxiDivReplay(
                        p, r.rcp, at, f(want, c.divisorAt), c.divisorStep, f(want, c.dividendAt),
                        c.dividendStep, f(want, c.dstAt), c.dstStep, size);
                    if (s == qvxStsRcpNoWideForm) continue;
                    for (int32_t threads : threadCounts) {
                        SCOPED_TRACE(std::string(c.what) + ", " + r.name + ", path " +
                                     std::to_string(p) + ", MXCSR " + hex32(mode) + ", threads " +
                                     std::to_string(threads));
                        std::memcpy(got, base.data(), base.size());
                        EXPECT_EQ(
                            qvxiDivReplayParallel(p, r.rcp, at, f(got, c.divisorAt), c.divisorStep,
                                                  f(got, c.dividendAt), c.dividendStep,
                                                  f(got, c.dstAt), c.dstStep, size, threads),
                            s);
                        ASSERT_EQ(0, std::memcmp(got, want, base.size()));
                        ASSERT_EQ(currentMxcsr(), found) << "MXCSR not left as found";
                    }
                }
            }
        }
    }
}

// The replay masks exceptions for its run: with exceptions unmasked the
// call gives the same bits (on the caller's thread) and traps nowhere.
TEST_F(ReplayBanded, UnmaskedExceptionsGiveOneCallsBits) {
    constexpr int32_t kW = 20, kH = 64, kStep = kW * 4;
    std::vector<float> d(size_t(kW) * kH), n(d.size()), want(d.size()), got(d.size());
    ValueSource values(3);
    for (size_t i = 0; i < d.size(); ++i) d[i] = values.divisor(), n[i] = values.dividend();
    d[5] = 0.0f;
    for (uint32_t mode : {0x1F80u & ~0x0200u, 0x0000u}) {  // zero-divide unmasked; all unmasked
        ScopedMxcsr csr(mode);
        const uint32_t found = currentMxcsr();
        const qvxStatus s = qvxiDivReplay(5, rcps_[0].rcp, nullptr, d.data(), kStep, n.data(),
                                          kStep, want.data(), kStep, {kW, kH});
        EXPECT_EQ(s, qvxStsZeroDivisor);
        EXPECT_EQ(qvxiDivReplayParallel(5, rcps_[0].rcp, nullptr, d.data(), kStep, n.data(), kStep,
                                        got.data(), kStep, {kW, kH}, 4),
                  s);
        EXPECT_EQ(0, std::memcmp(got.data(), want.data(), got.size() * 4));
        EXPECT_EQ(currentMxcsr(), found);
    }
}

// The replay's checks in its order, then the thread count; nothing
// written where one fails.
TEST_F(ReplayBanded, ChecksComeBeforeTheThreadCount) {
    float d[4] = {1, 2, 3, 4}, n[4] = {1, 1, 1, 1}, q[4] = {9, 9, 9, 9};
    const QvxReciprocal* x = qvxReciprocalExact();
    const QvxRowResidues bad{0, 0, 32};
    struct Case {
        const char* what;
        int32_t path;
        const QvxReciprocal* rcp;
        const QvxRowResidues* residues;
        float* q;
        int32_t step, w, threads;
        qvxStatus want;
    };
    const Case cases[] = {
        {"threads -1", 0, x, nullptr, q, 16, 4, -1, qvxStsOutOfRange},
        {"path 6 with threads -1", 6, x, nullptr, q, 16, 4, -1, qvxStsOutOfRange},
        {"no reciprocal with threads -1", 0, nullptr, nullptr, q, 16, 4, -1, qvxStsNullPtr},
        {"residue 32", 1, x, &bad, q, 16, 4, 2, qvxStsOutOfRange},
        {"null dst with threads -1", 2, x, nullptr, nullptr, 16, 4, -1, qvxStsNullPtr},
        {"width 0 with threads -1", 3, x, nullptr, q, 16, 0, -1, qvxStsBadSize},
        {"step 0 with threads -1", 4, x, nullptr, q, 0, 4, -1, qvxStsBadStep},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qvxiDivReplayParallel(c.path, c.rcp, c.residues, d, c.step, n, c.step, c.q,
                                        c.step, {c.w, 1}, c.threads),
                  c.want)
            << c.what;
        for (float v : q) ASSERT_EQ(v, 9.0f) << c.what;
    }
    // A reciprocal without the 256-bit form: path 5's status before threads.
    std::vector<unsigned char> f = tableFileBytes(syntheticEntry, kSyntheticZeroFrom);
    f[22] = 1;
    resealChecksum(f);
    const RcpPtr narrow = load(f);
    ASSERT_TRUE(narrow != nullptr);
    EXPECT_EQ(qvxiDivReplayParallel(5, narrow.get(), nullptr, d, 16, n, 16, q, 16, {4, 1}, -1),
              qvxStsRcpNoWideForm);
    for (float v : q) ASSERT_EQ(v, 9.0f);
}

// An 8192 x 4096 image at the published threshold on every core: one
// replay call's bits, zero divisors in some bands.
TEST(ReplayParallelLarge, ImageOf8192By4096) {
    if (!hostHasSse2()) GTEST_SKIP() << "the replay needs SSE2";
    if (slowRun()) GTEST_SKIP() << "too large under an emulator or valgrind";
    constexpr int32_t kW = 8192, kH = 4096, kStep = kW * 4;
    const size_t count = size_t(kW) * kH;
    std::vector<float> d(count), n(count), want(count), got(count);
    std::mt19937 rng(8192);
    std::uniform_real_distribution<float> value(0.25f, 1000.0f);
    for (size_t i = 0; i < count; ++i) d[i] = value(rng), n[i] = value(rng);
    for (size_t y = 1000; y < size_t(kH); y += 1500) d[y * kW + y] = 0.0f;
    std::string why;
    const QvxReciprocal* here = hereReciprocal(&why);
    const QvxReciprocal* rcp = here != nullptr ? here : qvxReciprocalExact();
    for (int32_t p : {2, 5}) {
        SCOPED_TRACE("path " + std::to_string(p));
        const qvxStatus s = qvxiDivReplay(p, rcp, nullptr, d.data(), kStep, n.data(), kStep,
                                          want.data(), kStep, {kW, kH});
        ASSERT_EQ(s, qvxStsZeroDivisor);
        EXPECT_EQ(qvxiDivReplayParallel(p, rcp, nullptr, d.data(), kStep, n.data(), kStep,
                                        got.data(), kStep, {kW, kH}, 0),
                  s);
        ASSERT_EQ(0, std::memcmp(got.data(), want.data(), count * 4));
    }
}

}  // namespace
