// The replay: against this processor's kernels with the reciprocal that
// describes it (its capture, or under an emulator the exact one), against
// the scalar models with a reciprocal no processor has, and its checks,
// file handling and binding of paths.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <qvx/div.h>
#include <qvx/fp_env.h>
#include <qvx/kernels_f32.h>
#include <qvx/replay.h>

#include "core/cpu_features.h"
#include "dispatch/div_parallel.h"
#include "replay/path_rules.h"
#include "replay/reciprocal.h"
#include "tests/models/guarded_model.h"
#include "tests/models/rcp_model.h"
#include "tests/models/scalar_rcp_model.h"
#include "tests/models/wide_model.h"
#include "tests/models/x86_ops.h"
#include "tests/replay/replay_support.h"
#include "tests/replay/synthetic_rcp.h"
#include "tests/support/bits.h"
#include "tests/support/expected_paths.h"
#include "tests/support/row_sweep.h"
#include "tests/support/runnable.h"
#include "tests/support/scoped_mxcsr.h"

namespace {

using namespace qvxtest;

// The four rounding modes, and nearest with denormals-are-zero and
// flush-to-zero.
const uint32_t kModes[] = {0x1F80, 0x3F80, 0x5F80, 0x7F80, 0x9FC0};

// ---- against the hardware ----

class ReplayMatchesKernel : public PerPath {};

// Needs a reciprocal that describes this processor, since the kernel runs the real instruction
// while the replay works from the description. Where hereReciprocal finds none the test is skipped
// with its reason. The path comes from the test's parameter, so a failure names the path whose
// replay went wrong.
TEST_P(ReplayMatchesKernel, OverLengthsAlignmentsSpecialValuesAndModes) {
    std::string why;
    // The pointer belongs to a static inside hereReciprocal, which does its work once a process:
    // it must not be freed here, and later tests get the same object back.
    const QvxReciprocal* rcp = hereReciprocal(&why);
    if (rcp == nullptr) GTEST_SKIP() << why;
    const int32_t p = int32_t(path());
    // The sweep compares a row's result as an integer, so the status is brought down to the
    // kernel's own form: 1 when a divisor was zero, 0 otherwise. The model below folds its status
    // the same way, or equal rows would be reported as different.
    const auto kernel = [](const float* d, const float* n, float* q, int32_t len) {
        return qvxDivVec(d, n, q, len) == qvxStsZeroDivisor ? 1 : 0;
    };
    // The replay runs on copies elsewhere, told where the kernel's rows lay.
    const auto model = [&](const std::vector<float>& d, const std::vector<float>& n,
                           const RowAddresses& at) {
        ModelResult out{std::vector<float>(d.size()), 0};
        // The vectors handed to the model lie at addresses of their own, and the quotient's bits
        // can depend on alignment, so the kernel's addresses are passed on as residues modulo 32.
        // A row that the kernel saw at an address ending in 0x2C is stated as 44 % 32 = 12. With
        // null here the replay would go by where the copies happen to lie.
        const QvxRowResidues residues{int32_t(at.divisor % 32), int32_t(at.dividend % 32),
                                      int32_t(at.dst % 32)};
        const qvxStatus s = qvxDivVecReplay(p, rcp, &residues, d.data(), n.data(),
                                            out.quotients.data(), int32_t(d.size()));
        // Folding the status to 0 or 1 would let an error pass as a row without zero divisors, so
        // the expectation on the next line admits just the two statuses a finished row can have.
        // It is an EXPECT because a fatal assertion returns without a value and this lambda has to
        // return one.
        out.result = s == qvxStsZeroDivisor ? 1 : 0;
        EXPECT_TRUE(s == qvxStsOk || s == qvxStsZeroDivisor) << qvxGetStatusName(s);
        return out;
    };
    SweepOptions o;
    // The shorter sweep still reaches every part of a row: 34 elements are two blocks of sixteen
    // and a tail of two, or four blocks of eight and the same tail. Lowering maxLen below 32 would
    // drop the second sixteen-lane block from slow runs.
    if (slowRun()) {
        o.maxLen = 34;
        o.divisorOffsets = {0, 4, 1};
        o.dividendOffsets = {0, 8};
        o.dstOffsets = {0, 4, 8, 12, 2};
        o.endSlacks = {0, 3};
    }
    for (const Route& route : routesHere()) {
        // The forced route is process-wide state that the destructor sets back, so the object has
        // to live for the whole body of the loop. Written as an unnamed temporary it would be
        // undone before the first sweep, and each route would silently test the default one.
        ForcedRoute forced(route);
        for (uint32_t mode : kModes) {
            if (!csrHere(mode)) continue;
            // The two modes kept are the plain default and the one that differs from it most:
            // 0x9FC0 is 0x1F80 with 0x8000 (flush-to-zero) and 0x0040 (denormals-are-zero) added,
            // both rounding to nearest.
            if (slowRun() && mode != 0x1F80 && mode != 0x9FC0) continue;
            SCOPED_TRACE(std::string(route.name) + ", MXCSR " + hex32(mode));
            ScopedMxcsr csr(mode);
            // The seed follows the mode, so each mode sweeps values of its own while a failing
            // mode can be run again with the same ones.
            o.seed = mode;
            sweepRowKernel(kernel, model, o);
            // A fatal assertion inside the sweep leaves only the sweep, not this test. Without
            // this check the remaining modes and routes would go on and bury the first failure
            // under their own.
            if (HasFatalFailure()) return;
        }
    }
}
QVX_INSTANTIATE_PER_PATH(ReplayMatchesKernel);

// A plain TEST, so the per-path fixture of the same name takes no part: the loop selects each path
// itself through ScopedPath, and skips those this processor can't run. The kernel divides one
// padded image, the replay divides a copy at other addresses, and status and rows must agree.
TEST(ReplayMatchesKernel, PaddedImagesAtOddSteps) {
    std::string why;
    const QvxReciprocal* rcp = hereReciprocal(&why);
    if (rcp == nullptr) GTEST_SKIP() << why;
    ValueSource values(7);
    const int32_t width = 37, height = 5;
    for (uint32_t p = 0; p < qvx::kPathCount; ++p) {
        if (!hostRunsPath(p)) continue;
        ScopedPath selected(p);
        for (const Route& route : routesHere()) {
            ForcedRoute forced(route);
            // The steps move the rows' residues in three ways. 148 is the bare row and moves them
            // by 148 % 32 = 20 a row, 161 moves them by 1 and so puts later rows off the float
            // grid, and 154 moves them by 26.
            for (int32_t step : {37 * 4, 40 * 4 + 1, 38 * 4 + 2}) {
                // The 64 spare bytes take the images' starting offsets. The furthest image begins
                // at byte 12 and its last row ends at 12 + 4 * step + 148, which is at most step *
                // 5 + 12.
                std::vector<unsigned char> d(size_t(step * height + 64)), n(d.size()), q(d.size()),
                    r(d.size());
                for (size_t i = 0; i + 4 <= d.size(); i += 4) {
                    const float a = values.divisor(), b = values.dividend();
                    std::memcpy(&d[i], &a, 4);
                    std::memcpy(&n[i], &b, 4);
                }
                const auto f = [](std::vector<unsigned char>& v, size_t off) {
                    return reinterpret_cast<float*>(v.data() + off);
                };
                const QvxSize size{width, height};
                // The kernel's call comes first and gives the expected status and bits. Its images
                // start at bytes 4, 8 and 12, three different places, so the residues stated below
                // can't be mixed up without being noticed.
                const qvxStatus want = qvxiDiv(f(d, 4), step, f(n, 8), step, f(q, 12), step, size);
                // Replayed elsewhere: rows at other residues, told the original ones.
                const QvxRowResidues at{int32_t(uintptr_t(f(d, 4)) % 32),
                                        int32_t(uintptr_t(f(n, 8)) % 32),
                                        int32_t(uintptr_t(f(q, 12)) % 32)};
                // The copies start at bytes 17, 5 and 3, none a multiple of 4, so the replay can
                // match only by following the stated residues. One set of residues serves five
                // rows: those of the later rows follow from the step, which is why both calls must
                // use the same step.
                std::vector<unsigned char> d2(d.size() + 64), n2(d2.size()), r2(d2.size());
                // The copied length is step * height, which takes in the five rows and their
                // padding. From byte 4 or 8 it stays inside the source, whose last 64 bytes are
                // slack, and d2 and n2 are 64 bytes longer again for their larger offsets.
                std::memcpy(&d2[17], f(d, 4), d.size() - 64);
                std::memcpy(&n2[5], f(n, 8), d.size() - 64);
                const qvxStatus got = qvxiDivReplay(int32_t(p), rcp, &at, f(d2, 17), step, f(n2, 5),
                                                    step, f(r2, 3), step, size);
                ASSERT_EQ(got, want) << pathLabel(p) << ", " << route.name << ", step " << step;
                // Each row is compared from its own image's start, byte 12 in the kernel's and
                // byte 3 in the replay's. Comparing the buffers whole would fail on the different
                // offsets alone.
                for (int32_t y = 0; y < height; ++y) {
                    ASSERT_EQ(0, std::memcmp(q.data() + 12 + y * step, r2.data() + 3 + y * step,
                                             size_t(width) * 4))
                        << pathLabel(p) << ", " << route.name << ", step " << step << ", row " << y;
                }
            }
        }
    }
}

// The further kernels against their replays.
TEST(ReplayMatchesKernel, ScalarByRow) {
    // The kernel here is called directly and returns its result as an integer, so it goes to the
    // sweep as it is. The replay gives a status and writes the result through a pointer, so the
    // model checks the first and passes on the second.
    std::string why;
    const QvxReciprocal* rcp = hereReciprocal(&why);
    if (rcp == nullptr) GTEST_SKIP() << why;
    SweepOptions o;
    if (slowRun()) o.maxLen = 20;
    const auto model = [&](const std::vector<float>& d, const std::vector<float>& n,
                           const RowAddresses& at) {
        ModelResult out{std::vector<float>(d.size()), 0};
        // As in the sweep over the paths, the residues are those of the kernel's rows and not of
        // the model's copies.
        const QvxRowResidues residues{int32_t(at.divisor % 32), int32_t(at.dividend % 32),
                                      int32_t(at.dst % 32)};
        EXPECT_EQ(qvxDivScalarByRowRcpReplay(rcp, &residues, d.data(), n.data(),
                                             out.quotients.data(), int32_t(d.size()), &out.result),
                  qvxStsOk);
        return out;
    };
    // Rounding to nearest and rounding toward zero (0x7F80 has both rounding bits, 0x6000, set).
    // The scope must cover the kernel and the model alike, as both compute under the caller's
    // rounding mode.
    for (uint32_t mode : {0x1F80u, 0x7F80u}) {
        ScopedMxcsr csr(mode);
        sweepRowKernel(divScalarByRowRcp, model, o);
        if (HasFatalFailure()) return;
    }
}

// ---- against the models, with a reciprocal no processor has ----

// A table of the two-part form, written from its description: within each
// run of 256 entries every run of 16 is the run's first shifted by a
// constant, the shifts of its own for every run of 256.
uint32_t splitEntry(uint32_t i) {
    // For i = 2741 the run is 171, so head is 4095 - 2565 = 1530. The place in the run is 5 and
    // the run of 256 is 10, so drop is 5 * 3 / 2 = 7, and the entry is 0x3F000000 with 1523 << 11
    // added: 0x3F2F9800. The smallest head is 270 and the largest drop 30, so the difference stays
    // within 12 bits and never goes negative.
    const uint32_t head = 4095 - 15 * (i >> 4);                 // the first of i's run of 16
    const uint32_t drop = ((i & 15) * (1 + (i >> 8) % 4)) / 2;  // below it, by the run of 256
    return 0x3F000000u | (head - drop) << 11;
}
// The same with one entry a unit of the 12th bit off the form.
uint32_t splitEntryButOne(uint32_t i) { return splitEntry(i) - (i == 2741 ? 0x800u : 0u); }
// The models take their reciprocal as a plain function pointer, which can't carry a table along,
// so the table in use is named by this global. Whoever gives the replay another table has to
// change this with it, or the two sides follow different entries.
uint32_t (*modelEntry)(uint32_t) = syntheticEntry;
// The threshold is fixed to kSyntheticZeroFrom, so a table compared through this function must
// have been built with that same threshold.
float modelRcp(float x) {
    return floatOf(documentedTableRule(modelEntry, kSyntheticZeroFrom, bitsOf(x)));
}

// Puts one table behind both sides of a comparison: the replay reads it through current_, the
// scalar models through the two overrides, which end in modelEntry. A test that changes the table
// sets current_ and modelEntry together before it sweeps.
class SyntheticTable : public ::testing::Test {
protected:
    void SetUp() override {
        if (!hostHasSse2()) GTEST_SKIP() << "the replay needs SSE2";
        rcp_ = load(tableFileBytes(syntheticEntry, kSyntheticZeroFrom));
        ASSERT_NE(rcp_, nullptr);
        // Set again for each test, because a test may leave another entry function behind: the one
        // over two tables ends with splitEntry in place, and TearDown doesn't touch modelEntry.
        modelEntry = syntheticEntry;
        qvxmodel::rcpOverride = modelRcp;
        qvxmodel::rcpAvxOverride = modelRcp;
    }
    // Runs for skipped tests as well. An override left set would reach beyond this fixture:
    // hereReciprocal compares the exact reciprocal with qvxmodel::rcp on some processors, and it
    // would then sample the synthetic table and keep that verdict for the rest of the process.
    void TearDown() override { qvxmodel::rcpOverride = qvxmodel::rcpAvxOverride = nullptr; }
    static const QvxReciprocal* rcp() { return current_; }
    RcpPtr rcp_;
    // Static because the sweep calls replayPath without an object. It borrows the table from rcp_
    // or from a test's local, so it is valid only during the test that set it, and every test that
    // reads it assigns it first.
    static const QvxReciprocal* current_;
    template <int32_t Path>
    static int32_t replayPath(const float* d, const float* n, float* q, int32_t len) {
        // The comparison gives the 1 or 0 that the models return for a row with or without a zero
        // divisor.
        return qvxDivVecReplay(Path, current_, nullptr, d, n, q, len) == qvxStsZeroDivisor;
    }
};
const QvxReciprocal* SyntheticTable::current_ = nullptr;

// On every route, with a table of no two-part form (the wide route's
// gathers) and one of that form (its permutes).
TEST_F(SyntheticTable, ReplaysTheRulesTheModelsGiveWithIt) {
    // The rule really is not this processor's: the models move.
    EXPECT_NE(bitsOf(qvxmodel::rcp(3.0f)), bitsOf(floatOf(0x3EAAA800)));
    // Built with the same threshold as the synthetic table, as modelRcp knows no other. The handle
    // lives until the test ends, which keeps the pointer in the list below valid.
    const RcpPtr split = load(tableFileBytes(splitEntry, kSyntheticZeroFrom));
    ASSERT_NE(split, nullptr);
    const struct {
        const char* what;
        const QvxReciprocal* rcp;
        uint32_t (*entry)(uint32_t);
    } tables[] = {{"synthetic", rcp_.get(), syntheticEntry}, {"split", split.get(), splitEntry}};
    SweepOptions o;
    if (slowRun()) o.maxLen = 34, o.dstOffsets = {0, 4, 8, 12, 3}, o.endSlacks = {0, 2};
    for (const auto& t : tables) {
        // These two lines belong together: the first gives the replay its table, the second gives
        // the models the same one.
        current_ = t.rcp;
        modelEntry = t.entry;
        for (const Route& route : routesHere()) {
            ForcedRoute forced(route);
            for (uint32_t mode : {0x1F80u, 0x7F80u}) {
                SCOPED_TRACE(std::string(t.what) + ", " + route.name + ", MXCSR " + hex32(mode));
                ScopedMxcsr csr(mode);
                // One path stands for each of the three rules, with the model that states that
                // rule: the plain reciprocal, the guarded one and the wide one.
                sweepRowKernel(replayPath<0>, qvxmodel::divRowRcpModel, o);
                sweepRowKernel(replayPath<2>, qvxmodel::divRowGuardedModel, o);
                // The wide model reaches VRCPPS's file, built for AVX, even
                // when its reciprocal is injected; path 5's replay on
                // processors without AVX is checked by replay_qemu_cross.
                if (hostRuns(qvxFeatAvx | qvxFeatAvxOs))
                    sweepRowKernel(replayPath<5>, qvxmodel::divRowRcpWideModel, o);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// The two-part form is taken only where it gives every entry: the
// committed capture and the split table have it, the synthetic table and
// the split table with one entry off do not.
TEST(SplitForm, ProvedOnEveryEntryWhenLoaded) {
    // Four tables tell apart what is decided for a form. The split table has the two-part form,
    // one wrong entry loses it, the synthetic table never had it, and the mixed file has it in its
    // 256-bit table only, so the answer must be kept for each form and not for the file.
    const RcpPtr split = load(tableFileBytes(splitEntry, kSyntheticZeroFrom));
    const RcpPtr off = load(tableFileBytes(splitEntryButOne, kSyntheticZeroFrom));
    const RcpPtr synthetic = load(tableFileBytes(syntheticEntry, kSyntheticZeroFrom));
    const RcpPtr mixed = load(tableFileBytes(syntheticEntry, kSyntheticZeroFrom, splitEntry));
    QvxReciprocal* committed = nullptr;
    ASSERT_EQ(qvxReciprocalLoadFile(QVX_RECIPROCAL_DATA_DIR "/cpuid-00a00f11.qvxrcp", &committed),
              qvxStsOk);
    // Ownership is taken as soon as the load is known to have worked, so a failing assertion
    // further down still frees the capture.
    const RcpPtr capture(committed);
    using qvx::replay::splitOf;
    EXPECT_NE(splitOf(*split, qvxRcpForm128), nullptr);
    EXPECT_NE(splitOf(*capture, qvxRcpForm128), nullptr);
    EXPECT_NE(splitOf(*capture, qvxRcpForm256), nullptr);
    EXPECT_EQ(splitOf(*off, qvxRcpForm128), nullptr);
    EXPECT_EQ(splitOf(*synthetic, qvxRcpForm128), nullptr);
    EXPECT_EQ(splitOf(*mixed, qvxRcpForm128), nullptr);
    EXPECT_NE(splitOf(*mixed, qvxRcpForm256), nullptr);
    // The parts give every entry of the split table.
    const qvx::replay::SplitTable& parts = *splitOf(*split, qvxRcpForm128);
    for (uint32_t i = 0; i < 4096; ++i) {
        // Entry 2741 is rebuilt from index 171 of the first part and index 10 << 4 | 5 = 165 of
        // the second. The cast keeps the sum modulo 65536. The sum counts units of 2^11 above
        // 0x3E800000 (0.25), so this entry must give 4096 + 1523 = 5619, that is 0x3E800000 +
        // 0xAF9800 = 0x3F2F9800.
        const uint32_t w = uint16_t(parts.a[i >> 4] + parts.c[(i >> 8) << 4 | (i & 15)]);
        ASSERT_EQ(hex32(0x3E800000u + (w << 11)), hex32(splitEntry(i))) << "entry " << i;
    }
    // Off the form by one entry: the replay still gives that entry's rule.
    if (!hostHasSse2()) return;
    for (const Route& route : routesHere()) {
        ForcedRoute forced(route);
        std::vector<float> d(64), n(64, 3.0f), q(64);
        // The divisors lie between 1 and 2 and cycle through entries 2740, 2741 and 2742, the top
        // 12 bits of the significand being the index. Entry 2741 gives 0x3FD5A800. The neighbours
        // show that the odd entry is honoured without spreading to those beside it, and 64
        // elements fill four blocks of sixteen.
        for (uint32_t k = 0; k < 64; ++k) d[k] = floatOf(0x3F800000u | (2741u + k % 3 - 1) << 11);
        ASSERT_EQ(qvxiDivReplay(0, off.get(), nullptr, d.data(), 256, n.data(), 256, q.data(), 256,
                                {64, 1}),
                  qvxStsOk);
        // This test has no fixture to manage the models, so it sets the entry and the override
        // itself, after the fatal assertion above, and clears them below. Only non-fatal
        // expectations stand in between: a fatal one would return with the override still set and
        // change later tests.
        modelEntry = splitEntryButOne;
        qvxmodel::rcpOverride = modelRcp;
        for (uint32_t k = 0; k < 64; ++k)
            EXPECT_EQ(hexOf(q[k]), hexOf(qvxmodel::rcpFormula(d[k], n[k])))
                << route.name << ", " << k;
        qvxmodel::rcpOverride = nullptr;
        modelEntry = syntheticEntry;
    }
}

TEST_F(SyntheticTable, ReplaysTheScalarKernelAsItsModel) {
    current_ = rcp_.get();
    const auto scalar = [](const float* d, const float* n, float* q, int32_t len) {
        // Starts at -1, which is neither of the kernel's results, so a replay that left the result
        // unwritten would differ from the model.
        int32_t r = -1;
        EXPECT_EQ(qvxDivScalarByRowRcpReplay(current_, nullptr, d, n, q, len, &r), qvxStsOk);
        return r;
    };
    SweepOptions o;
    if (slowRun()) o.maxLen = 20;
    for (const Route& route : routesHere()) {
        SCOPED_TRACE(route.name);
        ForcedRoute forced(route);
        sweepRowKernel(scalar, qvxmodel::divScalarByRowRcpModel, o);
    }
}

// Divisors at the top exponents, where the table's zeroFrom (not the
// entry's range) makes the reciprocal a zero: every reciprocal pass must
// give the rule's zero there. The first 64 hold exponents zeroFrom - 2 to
// zeroFrom alone, whose entries stay in range, so that a block of them
// meets no other edge (the eight-lane pass takes such a block by its
// common case); the rest reach 254.
TEST_F(SyntheticTable, DivisorsFromZeroFromUpReplayTheRule) {
    // The table is the fixture's own and modelEntry already names it, so only the replay's side
    // needs setting.
    current_ = rcp_.get();
    // Elements 0 to 63 are the blocks with exponents up to zeroFrom, 64 to 95 those that go two
    // further. Element 5, for example, is negative as its index is odd, has exponent zeroFrom - 2
    // + 5 % 3 = zeroFrom, and significand 5 * 0x2F3A1 = 0xEC225, so its reciprocal is a zero.
    constexpr int32_t kLen = 96;
    std::vector<float> d(kLen), n(kLen, 1.5f);
    for (int32_t i = 0; i < kLen; ++i)
        d[size_t(i)] = floatOf((i % 2 != 0 ? 0x80000000u : 0u) |
                               (kSyntheticZeroFrom - 2 + uint32_t(i < 64 ? i % 3 : i % 5)) << 23 |
                               ((uint32_t(i) * 0x2F3A1u) & 0x7FFFFFu));
    using Model = qvxtest::ModelResult (*)(const std::vector<float>&, const std::vector<float>&,
                                           const qvxtest::RowAddresses&);
    const struct {
        int32_t path;
        Model model;
    } cases[] = {{0, qvxmodel::divRowRcpModel},
                 {2, qvxmodel::divRowGuardedModel},
                 {5, qvxmodel::divRowRcpWideModel}};
    for (const auto& c : cases) {
        if (c.path == 5 && !hostRuns(qvxFeatAvx | qvxFeatAvxOs)) continue;  // the model needs AVX
        std::vector<float> q(kLen);
        // The status is expected to be plain success: the reciprocals become zeros here but the
        // divisors are large finite numbers, and a zero-divisor status would mean the two had been
        // confused.
        ASSERT_EQ(qvxDivVecReplay(c.path, current_, nullptr, d.data(), n.data(), q.data(), kLen),
                  qvxStsOk);
        // The replay was given no residues and went by the rows' own addresses, so the model is
        // told exactly those addresses. Passing zeros instead could put the blocks elsewhere and
        // change which elements take the block's formula.
        const qvxtest::ModelResult want =
            c.model(d, n, {uintptr_t(d.data()), uintptr_t(n.data()), uintptr_t(q.data())});
        for (int32_t i = 0; i < kLen; ++i)
            ASSERT_EQ(hexOf(q[size_t(i)]), hexOf(want.quotients[size_t(i)]))
                << pathLabel(c.path) << ", divisor " << hexOf(d[size_t(i)]);
    }
}

// A 256-bit table of its own: path 5 follows it, the others the 128-bit one.
uint32_t otherWideEntry(uint32_t i) { return syntheticEntry(i) + 0x800u; }
TEST_F(SyntheticTable, PathAvxUsesTheWideTable) {
    // The third argument gives the file a second table, whose entries are each one unit of the
    // 12th bit above the first's. The flag checked below confirms that loading kept the two apart.
    const RcpPtr two = load(tableFileBytes(syntheticEntry, kSyntheticZeroFrom, otherWideEntry));
    QvxReciprocalInfo info{};
    ASSERT_EQ(qvxReciprocalGetInfo(two.get(), &info), qvxStsOk);
    EXPECT_EQ(info.formsShareTable, 0);
    const float d = 3.0f, n = 7.0f;
    float narrow = 0, wide = 0;
    ASSERT_EQ(qvxDivVecReplay(0, two.get(), nullptr, &d, &n, &narrow, 1), qvxStsOk);
    ASSERT_EQ(qvxDivVecReplay(5, two.get(), nullptr, &d, &n, &wide, 1), qvxStsOk);
    const float r128 = syntheticRcp(d);
    const float r256 = floatOf(documentedTableRule(otherWideEntry, kSyntheticZeroFrom, bitsOf(d)));
    // rcpFormula reads the reciprocal through the fixture's override, hence the 128-bit table,
    // while wideFormula is handed its reciprocal, computed here from the other entries.
    EXPECT_EQ(hexOf(narrow), hexOf(qvxmodel::rcpFormula(d, n)));
    EXPECT_EQ(hexOf(wide), hexOf(qvxmodel::wideFormula(d, n, r256)));
    // Guards the test itself: if both tables gave the same reciprocal of 3, the two checks above
    // would pass whichever table the replay had used.
    EXPECT_NE(bitsOf(r128), bitsOf(r256));
}

// ---- the demo's quotient, by the documented values ----

TEST(ReplayDemo, ExactReciprocalGivesTheEmulatorsQuotient) {
    SKIP_UNLESS_SSE2();
    // b is the divisor and a the dividend, passed in that order: 12750 / 204 = 62.5, which is
    // 0x427A0000. The value 0x427A0001 is the next float up, 2^-18 higher, and comes from
    // multiplying by a rounded reciprocal.
    const float b = 204.0f, a = 12750.0f;
    // 62.500004 on the reciprocal paths, 62.5 where a one-element row is
    // divided exactly (paths 2 and 3).
    const uint32_t want[] = {0x427A0001, 0x427A0001, 0x427A0000,
                             0x427A0000, 0x427A0001, 0x427A0001};
    for (int32_t p = 0; p < 6; ++p) {
        float q = 0;
        ASSERT_EQ(qvxiDivReplay(p, qvxReciprocalExact(), nullptr, &b, 4, &a, 4, &q, 4, {1, 1}),
                  qvxStsOk);
        EXPECT_EQ(hexOf(q), hex32(want[p])) << "path " << p;
    }
}

// ---- checks ----

TEST(ReplayChecks, BadArgumentsGetTheirStatusAndNothingIsWritten) {
    // The destination is filled with nines, a value no quotient of these inputs takes, so any
    // write by a refused call shows.
    float d[4] = {1, 2, 3, 4}, n[4] = {1, 1, 1, 1}, q[4] = {9, 9, 9, 9};
    const QvxReciprocal* x = qvxReciprocalExact();
    // Residues run from 0 to 31, so these two are the nearest values outside at either end.
    const QvxRowResidues bad{0, 32, 0}, negative{-1, 0, 0};
    struct Case {
        const char* what;
        int32_t path;
        const QvxReciprocal* rcp;
        const QvxRowResidues* residues;
        const float *d, *n;
        float* q;
        int32_t step, w, h;
        qvxStatus want;
    };
    // Several cases carry two faults to pin the order of the checks. Path 7 with a null divisor
    // reports the path, a null dividend with width 0 reports the pointer, and width 0 with step 0
    // reports the size. A change in the order of validation shows up in these first.
    const Case cases[] = {
        {"path -1", -1, x, nullptr, d, n, q, 16, 4, 1, qvxStsOutOfRange},
        {"path 6", 6, x, nullptr, d, n, q, 16, 4, 1, qvxStsOutOfRange},
        {"no reciprocal", 0, nullptr, nullptr, d, n, q, 16, 4, 1, qvxStsNullPtr},
        {"residue 32", 0, x, &bad, d, n, q, 16, 4, 1, qvxStsOutOfRange},
        {"residue -1", 0, x, &negative, d, n, q, 16, 4, 1, qvxStsOutOfRange},
        {"path before rows", 7, x, nullptr, nullptr, n, q, 16, 4, 1, qvxStsOutOfRange},
        {"null divisor", 0, x, nullptr, nullptr, n, q, 16, 4, 1, qvxStsNullPtr},
        {"null dst", 2, x, nullptr, d, n, nullptr, 16, 4, 1, qvxStsNullPtr},
        {"null before size", 2, x, nullptr, d, nullptr, q, 16, 0, 1, qvxStsNullPtr},
        {"width 0", 5, x, nullptr, d, n, q, 16, 0, 1, qvxStsBadSize},
        {"height 0", 5, x, nullptr, d, n, q, 16, 4, 0, qvxStsBadSize},
        {"size before step", 5, x, nullptr, d, n, q, 0, 0, 1, qvxStsBadSize},
        {"step 0", 1, x, nullptr, d, n, q, 0, 4, 1, qvxStsBadStep},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qvxiDivReplay(c.path, c.rcp, c.residues, c.d, c.step, c.n, c.step, c.q, c.step,
                                {c.w, c.h}),
                  c.want)
            << c.what;
        // The one-row entry takes neither a step nor a height, so it can only repeat the cases
        // whose fault lies elsewhere. The cases with step 0 or height 0 would be valid rows or a
        // different fault for it.
        if (c.step == 16 && c.h == 1) {
            EXPECT_EQ(qvxDivVecReplay(c.path, c.rcp, c.residues, c.d, c.n, c.q, c.w), c.want)
                << c.what;
        }
        for (float v : q) ASSERT_EQ(v, 9.0f) << c.what;
    }
    // The 5 is a marker checked after the four calls: a refused call must leave the caller's
    // result alone just as it leaves the destination.
    int32_t result = 5;
    EXPECT_EQ(qvxDivScalarByRowRcpReplay(x, nullptr, d, n, q, 0, &result), qvxStsBadSize);
    EXPECT_EQ(qvxDivScalarByRowRcpReplay(x, &bad, d, n, q, 4, &result), qvxStsOutOfRange);
    EXPECT_EQ(qvxDivRowComplexRcpReplay(nullptr, nullptr, nullptr, nullptr, nullptr, 1, &result),
              qvxStsNullPtr);
    EXPECT_EQ(qvxDivRowComplexGuardedReplay(x, nullptr, nullptr, nullptr, nullptr, 1, nullptr),
              qvxStsNullPtr);
    EXPECT_EQ(result, 5);
    for (float v : q) ASSERT_EQ(v, 9.0f);
}

TEST(ReplayChecks, WithoutSse2OrWideFormTheReplayRefuses) {
    float d = 2, n = 1, q = 9;
    // On a processor without SSE2 the refusal is all there is to test, so the test ends here after
    // checking that the quotient still holds 9.
    if (!hostHasSse2()) {
        EXPECT_EQ(qvxDivVecReplay(0, qvxReciprocalExact(), nullptr, &d, &n, &q, 1), qvxStsNoSse2);
        EXPECT_EQ(q, 9.0f);
        return;
    }
    // A capture without AVX describes no 256-bit form.
    std::vector<unsigned char> f = tableFileBytes(syntheticEntry, kSyntheticZeroFrom);
    // Byte 22 holds the forms a file describes, and 1 stands for the 128-bit form alone. The
    // checksum has to be renewed after the edit, or loading would stop at the checksum and never
    // produce the narrow reciprocal.
    f[22] = 1;
    resealChecksum(f);
    const RcpPtr narrow = load(f);
    EXPECT_EQ(qvxDivVecReplay(5, narrow.get(), nullptr, &d, &n, &q, 1), qvxStsRcpNoWideForm);
    EXPECT_EQ(q, 9.0f);
    // The same reciprocal serves path 4, so the refusal above comes from the path's need for the
    // wide form and not from the file.
    EXPECT_EQ(qvxDivVecReplay(4, narrow.get(), nullptr, &d, &n, &q, 1), qvxStsOk);
}

// The replay's binding of paths against the documented table of paths and
// the registry's count.
TEST(ReplayBinding, EveryPathReplaysItsKernelsRule) {
    // Both counts are asserted before the loop because it indexes kExpectedPaths and kPathRules
    // with the registry's count. A path added in one place only stops here instead of reading past
    // an array.
    ASSERT_EQ(uint32_t(qvx::replay::kReplayPaths), qvx::kPathCount);
    ASSERT_EQ(qvxtest::kExpectedPathCount, qvx::kPathCount);
    for (uint32_t p = 0; p < qvx::kPathCount; ++p) {
        const qvx::RowKernel k = qvxtest::kExpectedPaths[p].kernel;
        // The rule is worked out from the kernel the documented table binds to the path. Anything
        // that is neither of the first two falls to Wide, so the check after it makes sure that
        // the kernel really is one of the three known ones.
        const qvx::replay::Rule want = k == qvx::divRowRcp       ? qvx::replay::Rule::Rcp
                                       : k == qvx::divRowGuarded ? qvx::replay::Rule::Guarded
                                                                 : qvx::replay::Rule::Wide;
        EXPECT_TRUE(k == qvx::divRowRcp || k == qvx::divRowGuarded || k == qvx::divRowRcpWide);
        EXPECT_EQ(uint32_t(qvx::replay::kPathRules[p]), uint32_t(want)) << pathLabel(p);
    }
}

// ---- MXCSR ----

// Every replay entry leaves MXCSR exactly as it found it: its masks (an
// unmasked exception stays unmasked: the replay masks them for its run
// only), its controls and its flags (none raised, none cleared), whatever
// the rows raise inside: zero divisors, NaNs, denormals, under- and
// overflowing quotients.
TEST(ReplayMxcsr, EveryEntryLeavesItAsFound) {
    if (!QVX_HOST_X86)
        GTEST_SKIP() << "MXCSR's masks and flags are x86's (the rounding mode left as found is "
                        "ReplayWithCsr's)";
    if (!hostHasSse2()) GTEST_SKIP() << "the replay needs SSE2";
    const RcpPtr table = load(tableFileBytes(syntheticEntry, kSyntheticZeroFrom));
    ASSERT_NE(table, nullptr);
    // Forty floats serve every entry: one row of 40, an image of four rows of 10 at steps of 40
    // bytes, and 20 complex elements.
    constexpr int32_t kLen = 40;
    std::vector<float> d(kLen), n(kLen), q(kLen);
    const uint32_t divisors[] = {0x00000000, 0x3F800000, 0x7FC00000, 0x00000001,
                                 0x7F7FFFFF, 0x00800000, 0x80000000, 0x40400000};
    const uint32_t dividends[] = {0x3F800000, 0x00000000, 0x3F800000, 0x3F800000,
                                  0x00800000, 0x7F7FFFFF, 0x7F800000, 0x3F800000};
    // The dividend's index slips by one with each group of eight, so a divisor meets a new
    // dividend each time. The zero divisor at element 0 is paired with 1.0, at element 8 with (1 +
    // 8) % 8 = 1, a zero, and at element 16 with 1.0 again. Five groups give five pairings for
    // each divisor.
    for (int32_t i = 0; i < kLen; ++i) {
        d[size_t(i)] = floatOf(divisors[i % 8]);
        n[size_t(i)] = floatOf(dividends[(i / 8 + i) % 8]);
    }
    const auto* cd = reinterpret_cast<const QvxComplexF32*>(d.data());
    const auto* cn = reinterpret_cast<const QvxComplexF32*>(n.data());
    auto* cq = reinterpret_cast<QvxComplexF32*>(q.data());
    // Every exception unmasked but divide-by-zero; all unmasked; every flag
    // set; rounding up with flush-to-zero and denormals-are-zero.
    std::vector<uint32_t> modes = {0x1D80, 0x0000, 0x1F80 | 0x3F, 0x5F80 | 0x8040 | 0x21};
    // Setting the denormals-are-zero bit on a processor that lacks it faults, so the last mode
    // goes from 0xDFE1 to 0xDFA1 there. Of the others, 0x1D80 is the default 0x1F80 with bit 9,
    // the divide-by-zero mask, cleared, and 0x1FBF has all six flags raised beforehand, so that
    // clearing one would show.
    if (!fpIsDazSupported()) modes.back() &= ~0x40u;
    for (const QvxReciprocal* rcp :
         {qvxReciprocalExact(), static_cast<const QvxReciprocal*>(table.get())})
        for (uint32_t mode : modes) {
            SCOPED_TRACE("MXCSR " + hex32(mode) +
                         (rcp == qvxReciprocalExact() ? ", exact" : ", table"));
            // Runs one call under the mode and reads MXCSR back before the scope restores the
            // caller's. The comparison stands outside the scope so that building its strings
            // doesn't run with exceptions unmasked. The calls' statuses are not looked at, as only
            // the register matters here.
            const auto after = [&](const char* what, auto call) {
                uint32_t left = 0;
                {
                    ScopedMxcsr m(mode);
                    call();
                    left = currentMxcsr();
                }
                EXPECT_EQ(hex32(left), hex32(mode)) << what;
            };
            for (int32_t p = 0; p < int32_t(qvx::kPathCount); ++p) {
                const std::string path = "path " + std::to_string(p);
                after(("qvxiDivReplay, " + path).c_str(), [&] {
                    // In the modes with unmasked exceptions a replay that failed to mask them
                    // would trap inside this call, on the first element already, which divides 1.0
                    // by zero.
                    qvxiDivReplay(p, rcp, nullptr, d.data(), 40, n.data(), 40, q.data(), 40,
                                  {10, 4});
                });
                after(("qvxDivVecReplay, " + path).c_str(), [&] {
                    qvxDivVecReplay(p, rcp, nullptr, d.data(), n.data(), q.data(), kLen);
                });
            }
            int32_t result = 0;
            after("qvxDivScalarByRowRcpReplay", [&] {
                qvxDivScalarByRowRcpReplay(rcp, nullptr, d.data(), n.data(), q.data(), kLen,
                                           &result);
            });
            after("qvxDivRowComplexRcpReplay",
                  [&] { qvxDivRowComplexRcpReplay(rcp, nullptr, cd, cn, cq, kLen / 2, &result); });
            after("qvxDivRowComplexGuardedReplay", [&] {
                qvxDivRowComplexGuardedReplay(rcp, nullptr, cd, cn, cq, kLen / 2, &result);
            });
        }
}

// ---- overlapping rows ----

// A layout of the three images in one buffer: byte offsets of the first
// rows, steps, size.
struct Overlap {
    const char* what;
    int32_t d, n, q, dStep, nStep, qStep, width, height;
};

constexpr size_t kOverlapBytes = 4096;
// The alignment makes an offset's residue the same in every buffer: byte 4 is at residue 4
// wherever the buffer lies. The kernel and the replay can therefore work in two buffers with no
// residues stated and still see the same alignment.
struct alignas(64) OverlapBuffer {
    unsigned char bytes[kOverlapBytes];
    float* at(int32_t off) { return reinterpret_cast<float*>(bytes + off); }
};

// Every third float is drawn as a divisor and the others as dividends over the whole buffer, since
// an overlapping layout may read the same bytes in either role. The same seed must give the same
// bytes: a test below refills a buffer with seed 11 instead of copying it.
void fillOverlap(OverlapBuffer& b, uint32_t seed) {
    ValueSource values(seed);
    for (size_t i = 0; i + 4 <= kOverlapBytes; i += 4) {
        const float v = (i / 4) % 3 == 0 ? values.divisor() : values.dividend();
        std::memcpy(b.bytes + i, &v, 4);
    }
}

// W is a row of 37 elements (148 bytes); steps of 160 leave 12 bytes between rows.
constexpr int32_t W = 37, R = 148, S = 160;

// Layouts where a destination row meets the input row of its own index
// partly: the kernel's bits there follow its block order, and the replay
// refuses them, writing nothing.
const Overlap kRefused[] = {
    {"dst = divisor + 4 bytes", 0, 1024, 4, S, S, S, W, 3},
    {"dst = divisor - 4 bytes", 4, 1024, 0, S, S, S, W, 3},
    {"dst = dividend + 4 bytes", 1024, 0, 4, S, S, S, W, 3},
    {"dst = divisor + 1 byte", 0, 1024, 1, S, S, S, W, 3},
    {"dst over the divisor's last element", 0, 1024, R - 4, S, S, S, W, 1},
    {"in place on row 0, row 1 slid by 4 bytes", 0, 1024, 0, S, S, S + 4, W, 3},
    {"apart on row 0, row 2 slid into the divisor's", 0, 2048, R + 8, S, S, S - 64, W, 3},
};

// Layouts the replay gives the kernel's bits for: in place, and overlaps
// across rows of different indices, which both finish row by row.
const Overlap kReproduced[] = {
    {"in place over the divisor", 0, 1024, 0, S, S, S, W, 3},
    {"in place over the dividend", 1024, 0, 0, S, S, S, W, 3},
    {"dst row y = divisor row y + 1", 0, 1024, S, S, S, S, W, 3},
    {"dst row y over divisor rows y + 1 and y + 2, 4 bytes in", 0, 1024, S + 4, S, S, S, W, 3},
    {"dst row y over divisor row y - 1, 4 bytes in", S, 1024, 4, S, S, S, W, 3},
    {"in place on row 0, row y = divisor row 2y", 0, 2048, 0, S, S, 2 * S, W, 3},
    {"dst rows overlap each other", 0, 1024, 2048, S, S, 64, W, 4},
};

TEST(ReplayOverlap, PartlyOverlappingRowsAreRefusedAndNothingIsWritten) {
    if (!hostHasSse2()) GTEST_SKIP() << "the replay needs SSE2";
    const QvxReciprocal* x = qvxReciprocalExact();
    static OverlapBuffer b, before;
    fillOverlap(b, 3);
    // Kept for comparing the whole buffer after each layout, so a write anywhere in it is caught,
    // not just one in the destination's rows.
    before = b;
    // Even three-row images in bands: one band refusing after another
    // wrote would show.
    qvx::setMinParallelElementsForTesting(1);
    for (int32_t p = 0; p < int32_t(qvx::kPathCount); ++p)
        for (const Overlap& c : kRefused) {
            // Some of these layouts overlap partly only in a later row, so a refusal that writes
            // nothing requires every row to be judged before the first is divided.
            EXPECT_EQ(qvxiDivReplay(p, x, nullptr, b.at(c.d), c.dStep, b.at(c.n), c.nStep,
                                    b.at(c.q), c.qStep, {c.width, c.height}),
                      qvxStsReplayOverlap)
                << "path " << p << ", " << c.what;
            EXPECT_EQ(qvxiDivReplayParallel(p, x, nullptr, b.at(c.d), c.dStep, b.at(c.n), c.nStep,
                                            b.at(c.q), c.qStep, {c.width, c.height}, 3),
                      qvxStsReplayOverlap)
                << "path " << p << ", in bands, " << c.what;
            // Row 0 on its own is tried only where it overlaps partly itself. The layouts with a
            // different destination step start in place or apart: in the last one row 0 lies at
            // 156, past the divisor's 148 bytes, and only row 2, at 156 + 2 * 96 = 348, runs into
            // the divisor's row at 320.
            if (c.height == 1 || c.qStep == c.dStep) {
                EXPECT_EQ(qvxDivVecReplay(p, x, nullptr, b.at(c.d), b.at(c.n), b.at(c.q), c.width),
                          c.qStep == c.dStep ? qvxStsReplayOverlap : qvxStsOk)
                    << "path " << p << ", one row, " << c.what;
                b = before;
            }
            ASSERT_EQ(0, std::memcmp(b.bytes, before.bytes, kOverlapBytes)) << c.what;
        }
    // The threshold is process-wide, so it is put back before the calls below and for the tests
    // that follow.
    qvx::setMinParallelElementsForTesting(0);
    // In place, but stated at two residues: no kernel call saw that.
    const QvxRowResidues apart{0, 0, 4};
    EXPECT_EQ(qvxiDivReplay(0, x, &apart, b.at(0), S, b.at(1024), S, b.at(0), S, {W, 2}),
              qvxStsReplayOverlap);
    EXPECT_EQ(qvxDivVecReplay(0, x, &apart, b.at(0), b.at(1024), b.at(0), W), qvxStsReplayOverlap);
    // The further kernels: one row each, complex elements of 8 bytes.
    int32_t result = 7;
    const auto c = [&](int32_t off) { return reinterpret_cast<QvxComplexF32*>(b.at(off)); };
    EXPECT_EQ(qvxDivScalarByRowRcpReplay(x, nullptr, b.at(0), b.at(1024), b.at(4), W, &result),
              qvxStsReplayOverlap);
    // The row starts at byte 64, which leaves room for the shift of -8. The shifts are half a
    // complex element and one whole element either way: even a slide by whole elements is a
    // partial overlap. The first call slides the destination over the divisor, the second over the
    // dividend.
    for (int32_t off : {4, 8, -8}) {
        EXPECT_EQ(qvxDivRowComplexRcpReplay(x, nullptr, c(64), c(1024), c(64 + off), 20, &result),
                  qvxStsReplayOverlap)
            << off;
        EXPECT_EQ(
            qvxDivRowComplexGuardedReplay(x, nullptr, c(1024), c(64), c(64 + off), 20, &result),
            qvxStsReplayOverlap)
            << off;
    }
    // None of the refused calls may write the result, so it still holds the 7 it started with.
    EXPECT_EQ(result, 7);
    ASSERT_EQ(0, std::memcmp(b.bytes, before.bytes, kOverlapBytes));
}

TEST(ReplayOverlap, RowsOverlappingAcrossIndicesGiveTheKernelsBits) {
    std::string why;
    const QvxReciprocal* rcp = hereReciprocal(&why);
    if (rcp == nullptr) GTEST_SKIP() << why;
    static OverlapBuffer kernel, replay;
    for (uint32_t p = 0; p < qvx::kPathCount; ++p) {
        if (!hostRunsPath(p)) continue;
        ScopedPath selected(p);
        for (const Overlap& c : kReproduced) {
            // Both buffers start from the same bytes, the replay's by copying before the kernel
            // runs. The kernel changes its inputs in these layouts, so copying afterwards would
            // hand the replay rows that were already divided.
            fillOverlap(kernel, 11);
            replay = kernel;
            const QvxSize size{c.width, c.height};
            const qvxStatus want = qvxiDiv(kernel.at(c.d), c.dStep, kernel.at(c.n), c.nStep,
                                           kernel.at(c.q), c.qStep, size);
            const qvxStatus got =
                qvxiDivReplay(int32_t(p), rcp, nullptr, replay.at(c.d), c.dStep, replay.at(c.n),
                              c.nStep, replay.at(c.q), c.qStep, size);
            ASSERT_EQ(got, want) << pathLabel(p) << ", " << c.what;
            // The whole buffer is compared, not only the destination: in place or across rows the
            // inputs are overwritten too, and they must end up with the same bits.
            ASSERT_EQ(0, std::memcmp(kernel.bytes, replay.bytes, kOverlapBytes))
                << pathLabel(p) << ", " << c.what;
            // In bands: the same (such layouts stay on the calling thread).
            fillOverlap(replay, 11);
            // The replay's buffer had to be filled anew, since the call before overwrote its
            // inputs. The kernel's result stays as it was and serves for both comparisons.
            ASSERT_EQ(
                qvxiDivReplayParallel(int32_t(p), rcp, nullptr, replay.at(c.d), c.dStep,
                                      replay.at(c.n), c.nStep, replay.at(c.q), c.qStep, size, 3),
                want)
                << pathLabel(p) << ", in bands, " << c.what;
            ASSERT_EQ(0, std::memcmp(kernel.bytes, replay.bytes, kOverlapBytes))
                << pathLabel(p) << ", in bands, " << c.what;
        }
    }
    // The scalar kernel's dividend inside its destination: read first.
    fillOverlap(kernel, 12);
    replay = kernel;
    int32_t result = 0;
    // The single dividend lies at byte 12 of the destination, its element 3. Were it read again
    // after that element had been written, all later quotients would be taken from a quotient
    // instead of the dividend.
    const int32_t want = divScalarByRowRcp(kernel.at(0), kernel.at(1024 + 12), kernel.at(1024), W);
    ASSERT_EQ(qvxDivScalarByRowRcpReplay(rcp, nullptr, replay.at(0), replay.at(1024 + 12),
                                         replay.at(1024), W, &result),
              qvxStsOk);
    EXPECT_EQ(result, want);
    EXPECT_EQ(0, std::memcmp(kernel.bytes, replay.bytes, kOverlapBytes));
}

// ---- the file ----

TEST(ReciprocalFile, RoundTripKeepsEveryField) {
    const std::vector<unsigned char> f = tableFileBytes(syntheticEntry, kSyntheticZeroFrom);
    const RcpPtr r = load(f);
    ASSERT_NE(r, nullptr);
    QvxReciprocalInfo info{};
    ASSERT_EQ(qvxReciprocalGetInfo(r.get(), &info), qvxStsOk);
    EXPECT_EQ(info.kind, qvxRcpTable);
    EXPECT_EQ(info.forms, 3);
    EXPECT_EQ(info.zeroFromExponent, int32_t(kSyntheticZeroFrom));
    EXPECT_STREQ(info.brand, "synthetic");
    int32_t size = 0;
    // A call without a buffer only reports the size. The next call offers one byte too few and
    // must be refused, and the third offers exactly enough.
    ASSERT_EQ(qvxReciprocalSave(r.get(), nullptr, 0, &size), qvxStsOk);
    std::vector<unsigned char> back(static_cast<size_t>(size));
    EXPECT_EQ(qvxReciprocalSave(r.get(), back.data(), size - 1, &size), qvxStsOutOfRange);
    ASSERT_EQ(qvxReciprocalSave(r.get(), back.data(), size, &size), qvxStsOk);
    EXPECT_EQ(back, f);
    if (hostHasSse2()) {
        // The inputs sit on the rule's edges: the smallest denormal, a negative zero, negative
        // infinity, a signalling NaN and exponents 252 and 254 near the threshold, with 3.0 as an
        // ordinary value. 0x3FFFFFFF is the last float below 2 and reads the last entry, 4095.
        for (uint32_t x : {0x40400000u, 0x00000001u, 0x7F000000u, 0x7E7FFFFFu, 0xFF800000u,
                           0x7F800001u, 0x80000000u, 0x3FFFFFFFu})
            for (int32_t form : {qvxRcpForm128, qvxRcpForm256}) {
                float got = 0;
                ASSERT_EQ(qvxReciprocalOf(r.get(), form, floatOf(x), &got), qvxStsOk);
                EXPECT_EQ(hexOf(got),
                          hex32(documentedTableRule(syntheticEntry, kSyntheticZeroFrom, x)))
                    << hex32(x);
            }
    }
}

TEST(ReciprocalFile, BrokenFilesAreRefusedAndNothingIsLoaded) {
    const std::vector<unsigned char> good = tableFileBytes(syntheticEntry, kSyntheticZeroFrom);
    struct Case {
        const char* what;
        // Each function spoils one thing in a fresh copy. Those that renew the checksum show that
        // the field itself is checked, as the load would otherwise end at the checksum. The magic
        // and the version are spoiled without renewing it and still get their own status, so they
        // must be tested before the checksum.
        void (*breakIt)(std::vector<unsigned char>&);
        qvxStatus want;
    };
    // Two-byte fields are little-endian: bytes 96 and 97 set to 0 and 1 make a threshold of 256.
    // The brand fills bytes 46 to 93, and "synthetic" has nine letters with its NUL at 55, so 46 +
    // 10 is the first byte after it and 46 + 47 the field's last.
    const Case cases[] = {
        {"truncated", [](std::vector<unsigned char>& f) { f.resize(f.size() - 1); },
         qvxStsRcpBadFormat},
        {"header only", [](std::vector<unsigned char>& f) { f.resize(100); }, qvxStsRcpBadFormat},
        {"empty", [](std::vector<unsigned char>& f) { f.clear(); }, qvxStsRcpBadFormat},
        {"longer", [](std::vector<unsigned char>& f) { f.push_back(0); }, qvxStsRcpBadFormat},
        {"magic", [](std::vector<unsigned char>& f) { f[0] = 'q'; }, qvxStsRcpBadFormat},
        {"version 2", [](std::vector<unsigned char>& f) { f[8] = 2; }, qvxStsRcpBadVersion},
        {"a table bit flipped", [](std::vector<unsigned char>& f) { f[1000] ^= 4; },
         qvxStsRcpBadChecksum},
        {"the checksum", [](std::vector<unsigned char>& f) { f[17] ^= 1; }, qvxStsRcpBadChecksum},
        {"the brand", [](std::vector<unsigned char>& f) { f[50] ^= 1; }, qvxStsRcpBadChecksum},
        {"kind 3, resealed", [](std::vector<unsigned char>& f) { f[20] = 3, resealChecksum(f); },
         qvxStsRcpBadFormat},
        {"index bits 11, resealed",
         [](std::vector<unsigned char>& f) { f[94] = 11, resealChecksum(f); }, qvxStsRcpBadFormat},
        {"an unknown edge rule, resealed",
         [](std::vector<unsigned char>& f) { f[99] = 2, resealChecksum(f); }, qvxStsRcpBadFormat},
        {"zero threshold 0, resealed",
         [](std::vector<unsigned char>& f) { f[96] = f[97] = 0, resealChecksum(f); },
         qvxStsRcpBadFormat},
        {"an entry of 4, resealed",
         [](std::vector<unsigned char>& f) { f[129] = 0x40, resealChecksum(f); },
         qvxStsRcpBadFormat},
        {"a reserved byte, resealed",
         [](std::vector<unsigned char>& f) { f[120] = 1, resealChecksum(f); }, qvxStsRcpBadFormat},
        {"two tables said, one there",
         [](std::vector<unsigned char>& f) { f[22] = 7, resealChecksum(f); }, qvxStsRcpBadFormat},
        {"no 128-bit form", [](std::vector<unsigned char>& f) { f[22] = 2, resealChecksum(f); },
         qvxStsRcpBadFormat},
        {"an unknown form bit",
         [](std::vector<unsigned char>& f) { f[22] = 3 | 8, resealChecksum(f); },
         qvxStsRcpBadFormat},
        {"header size 127", [](std::vector<unsigned char>& f) { f[10] = 127, resealChecksum(f); },
         qvxStsRcpBadFormat},
        {"file size one less, resealed",
         [](std::vector<unsigned char>& f) { f[12] -= 1, resealChecksum(f); }, qvxStsRcpBadFormat},
        {"result bits 11, resealed",
         [](std::vector<unsigned char>& f) { f[95] = 11, resealChecksum(f); }, qvxStsRcpBadFormat},
        {"zero threshold 256, resealed",
         [](std::vector<unsigned char>& f) { f[96] = 0, f[97] = 1, resealChecksum(f); },
         qvxStsRcpBadFormat},
        {"an entry of 0.125, resealed",
         [](std::vector<unsigned char>& f) { f[128] = 0xFF, f[129] = 0xEF, resealChecksum(f); },
         qvxStsRcpBadFormat},
        {"the first reserved byte, resealed",
         [](std::vector<unsigned char>& f) { f[102] = 1, resealChecksum(f); }, qvxStsRcpBadFormat},
        {"the last reserved byte, resealed",
         [](std::vector<unsigned char>& f) { f[127] = 1, resealChecksum(f); }, qvxStsRcpBadFormat},
        {"a brand byte after its NUL, resealed",
         [](std::vector<unsigned char>& f) { f[46 + 10] = 'X', resealChecksum(f); },
         qvxStsRcpBadFormat},
        {"the brand's last byte after its NUL, resealed",
         [](std::vector<unsigned char>& f) { f[46 + 47] = 1, resealChecksum(f); },
         qvxStsRcpBadFormat},
    };
    // Each edge rule (offsets 98 to 101) on its own.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({"NaN rule 0",
                   [](std::vector<unsigned char>& f) { f[98] = 0, resealChecksum(f); },
                   qvxStsRcpBadFormat});
    all.push_back({"zero rule 2",
                   [](std::vector<unsigned char>& f) { f[100] = 2, resealChecksum(f); },
                   qvxStsRcpBadFormat});
    all.push_back({"underflow rule 0",
                   [](std::vector<unsigned char>& f) { f[101] = 0, resealChecksum(f); },
                   qvxStsRcpBadFormat});
    for (const Case& c : all) {
        std::vector<unsigned char> f = good;
        c.breakIt(f);
        // A pointer that is neither null nor a reciprocal, only ever compared and never followed.
        // Starting from null would not tell an output left alone from one set to null by the
        // failing load.
        QvxReciprocal* sentinel = reinterpret_cast<QvxReciprocal*>(&f);
        QvxReciprocal* out = sentinel;
        EXPECT_EQ(qvxReciprocalLoad(f.data(), int32_t(f.size()), &out), c.want) << c.what;
        EXPECT_EQ(out, sentinel) << c.what;
    }
    QvxReciprocal* out = nullptr;
    EXPECT_EQ(qvxReciprocalLoadFile("no/such/reciprocal.qvxrcp", &out), qvxStsRcpFileError);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(qvxReciprocalLoad(good.data(), -1, &out), qvxStsRcpBadFormat);
    EXPECT_EQ(out, nullptr);
}

// What loading bytes returns; nothing may be loaded where it fails.
qvxStatus loadStatus(const std::vector<unsigned char>& bytes) {
    // Checks both directions at once: a success must give an object and a failure must give none.
    // What was loaded is released here, so callers get the status alone.
    QvxReciprocal* out = nullptr;
    const qvxStatus s = qvxReciprocalLoad(bytes.data(), int32_t(bytes.size()), &out);
    EXPECT_EQ(out == nullptr, s != qvxStsOk);
    qvxReciprocalFree(out);
    return s;
}

// The exact reciprocal describes no processor: its file's identification
// fields are zero, and a file that says otherwise is refused.
TEST(ReciprocalFile, ExactFilesCarryNoProcessor) {
    const std::vector<unsigned char> exact = exactFileBytes();
    ASSERT_NE(load(exact), nullptr);
    struct Field {
        const char* what;
        size_t at;
    };
    // One byte of each field is enough, as the whole field has to be zero: 93 is the last byte of
    // the brand at 46 to 93, and 35 the last of the ECX word. The fields from 94 on describe a
    // table, which an exact file doesn't have.
    const Field fields[] = {{"vendor EBX", 24}, {"vendor EDX", 28}, {"vendor ECX", 35},
                            {"signature", 36},  {"family", 40},     {"model", 43},
                            {"stepping", 44},   {"brand", 46},      {"brand's end", 93},
                            {"index bits", 94}, {"zero from", 97},  {"NaN rule", 98}};
    for (const Field& c : fields) {
        std::vector<unsigned char> f = exact;
        f[c.at] = 'A';
        // Without a new checksum every one of these files would be refused for that, and the
        // expected format error would never be reached.
        resealChecksum(f);
        QvxReciprocal* out = nullptr;
        EXPECT_EQ(qvxReciprocalLoad(f.data(), int32_t(f.size()), &out), qvxStsRcpBadFormat)
            << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
    }
    std::vector<unsigned char> f = exact;
    f[22] = 1, resealChecksum(f);
    EXPECT_EQ(loadStatus(f), qvxStsRcpBadFormat) << "exact with one form";
}

// Whatever a file that loads holds, saving it gives its bytes back.
TEST(ReciprocalFile, SaveGivesBackTheBytesItLoaded) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases = {
        {"exact", exactFileBytes()},
        {"one table", tableFileBytes(syntheticEntry, kSyntheticZeroFrom)},
        {"two tables", tableFileBytes(syntheticEntry, kSyntheticZeroFrom, otherWideEntry)},
    };
    // A table file with every identification field at its widest.
    std::vector<unsigned char> wide = tableFileBytes(syntheticEntry, 1);
    // The sum is cut to a byte, so offset 24 gives 0x08 and offset 45 gives 0x1D: every
    // identification byte is set and none is zero. In the brand, offset 46 gives 'N' and offset 90
    // starts again at a space, so all 48 bytes are printable and no NUL ends it early.
    for (size_t at = 24; at < 46; ++at) wide[at] = uint8_t(0xF0 + at);
    for (size_t at = 46; at < 94; ++at) wide[at] = uint8_t(' ' + at % 90);  // 48 bytes, no NUL
    resealChecksum(wide);
    cases.push_back({"every field set, a 48-byte brand", wide});
    std::vector<unsigned char> noWide = tableFileBytes(syntheticEntry, 255);
    noWide[22] = 1;  // the 128-bit form alone
    resealChecksum(noWide);
    cases.push_back({"128-bit form only, threshold 255", noWide});
    for (const Case& c : cases) {
        const RcpPtr r = load(c.bytes);
        ASSERT_NE(r, nullptr) << c.what;
        // The buffer is one byte longer than the file, so saving must report the file's own size
        // and not the room it was given. The spare byte is cut off before the comparison.
        std::vector<unsigned char> back(c.bytes.size() + 1, 0xAA);
        int32_t size = 0;
        ASSERT_EQ(qvxReciprocalSave(r.get(), back.data(), int32_t(back.size()), &size), qvxStsOk);
        ASSERT_EQ(size_t(size), c.bytes.size()) << c.what;
        back.resize(c.bytes.size());
        EXPECT_EQ(back, c.bytes) << c.what;
    }
}

// The bit of a 256-bit table of its own needs the 256-bit form: a file of
// two tables that does not describe that form is refused.
TEST(ReciprocalFile, AWideTableWithoutTheWideFormIsRefused) {
    std::vector<unsigned char> f =
        tableFileBytes(syntheticEntry, kSyntheticZeroFrom, otherWideEntry);
    // 128 bytes of header and two tables of 4096 entries at two bytes each: 128 + 2 * 8192 =
    // 16512.
    ASSERT_EQ(f.size(), 16512u);
    ASSERT_NE(load(f), nullptr);
    // The bits are 1 for the 128-bit form, 2 for the 256-bit form and 4 for a table of the
    // latter's own. 5 therefore claims the table without the form, where a whole file of two
    // tables has 7.
    f[22] = 5;  // 128-bit form and its own wide table, no wide form
    resealChecksum(f);
    EXPECT_EQ(loadStatus(f), qvxStsRcpBadFormat);
    // The second table is checked as the first is.
    f = tableFileBytes(syntheticEntry, kSyntheticZeroFrom, otherWideEntry);
    // The very last byte of the file, 128 + 8192 + 8190 + 1 = 16511, which is the high byte of the
    // second table's entry 4095. A check that stopped after the first table, or one entry short,
    // would let it through.
    f[128 + 8192 + 4095 * 2 + 1] = 0x40;
    resealChecksum(f);
    EXPECT_EQ(loadStatus(f), qvxStsRcpBadFormat);
}

// ---- the capture ----

void exactMeasure(const uint32_t* in, uint32_t* out, uint32_t n) {
    // The measuring functions take the place of the instruction: bits of the inputs in, bits of
    // the reciprocals out, n at a time. This one asks the replay's exact reciprocal, which is why
    // its caller first makes sure of SSE2.
    for (uint32_t i = 0; i < n; ++i) {
        float r = 0;
        qvxReciprocalOf(qvxReciprocalExact(), qvxRcpForm128, floatOf(in[i]), &r);
        out[i] = bitsOf(r);
    }
}
void syntheticMeasure(const uint32_t* in, uint32_t* out, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        out[i] = documentedTableRule(syntheticEntry, kSyntheticZeroFrom, in[i]);
}
// A table processor but for one input deep in the low bits.
void almostTableMeasure(const uint32_t* in, uint32_t* out, uint32_t n) {
    // Follows the table everywhere but at 0x4040002A, which is 3.0 with 42 added in the low 11
    // bits. Those bits lie below the index, so a table can't tell this input from 3.0, while here
    // the last of the result's 12 bits is flipped.
    syntheticMeasure(in, out, n);
    for (uint32_t i = 0; i < n; ++i)
        if (in[i] == 0x4040002Au) out[i] ^= 0x800u;
}
// Denormal results where the table rule gives zeros.
void denormalMeasure(const uint32_t* in, uint32_t* out, uint32_t n) {
    syntheticMeasure(in, out, n);
    // At exponent 253 the table rule gives zeros. Setting bit 21 alone, with the exponent field
    // still zero, turns them into denormals, which the rule can't express.
    for (uint32_t i = 0; i < n; ++i)
        if (((in[i] >> 23) & 0xFF) == 253) out[i] |= 0x00200000u;
}
void otherWideMeasure(const uint32_t* in, uint32_t* out, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        out[i] = documentedTableRule(otherWideEntry, kSyntheticZeroFrom, in[i]);
}

TEST(ReciprocalCapture, FakedProcessorsThatDoNotFitAreRefused) {
    QvxReciprocal r{};
    if (hostHasSse2()) {
        EXPECT_EQ(qvx::replay::captureWith(exactMeasure, nullptr, &r), qvxStsRcpNotTabular);
    }
    EXPECT_EQ(qvx::replay::captureWith(denormalMeasure, nullptr, &r), qvxStsRcpNotTabular);
    // The first measure fits and the second doesn't, so the capture must be refused for the
    // 256-bit form alone.
    EXPECT_EQ(qvx::replay::captureWith(syntheticMeasure, denormalMeasure, &r), qvxStsRcpNotTabular);

    // One input the sample does not reach: the capture takes the table, the
    // proof over the range finds the input.
    ASSERT_EQ(qvx::replay::captureWith(almostTableMeasure, nullptr, &r), qvxStsOk);
    uint32_t bad = 0;
    // The range holds 2^20 inputs from 0x40400000 to 0x404FFFFF, and the odd input is the 43rd of
    // them. The check must both fail and name that input, as the address of the first disagreement
    // is what a user has to go on.
    EXPECT_EQ(
        qvx::replay::checkWith(r, qvxRcpForm128, almostTableMeasure, 0x40400000u, 1u << 20, &bad),
        qvxStsRcpNotTabular);
    EXPECT_EQ(hex32(bad), "0x4040002A");
}

TEST(ReciprocalCapture, FittingProcessorsGiveTheirTablesAndEdges) {
    QvxReciprocal r{};
    ASSERT_EQ(qvx::replay::captureWith(syntheticMeasure, otherWideMeasure, &r), qvxStsOk);
    EXPECT_EQ(r.info.zeroFromExponent, int32_t(kSyntheticZeroFrom));
    EXPECT_EQ(r.info.forms, 3);
    EXPECT_EQ(r.info.formsShareTable, 0);
    // The stride of 97 visits 43 entries at changing places within the runs of 16 and 256, so a
    // table shifted or stored in another order is caught without comparing all 4096.
    for (uint32_t i = 0; i < 4096; i += 97) {
        EXPECT_EQ(r.narrow.at[i], syntheticEntry(i));
        EXPECT_EQ(r.wide.at[i], otherWideEntry(i));
    }
    // The range crosses an edge: the first 65536 inputs are the last finite negative numbers, then
    // comes negative infinity at 0xFF800000, and the rest are NaNs up to 0xFF8EFFFF.
    EXPECT_EQ(
        qvx::replay::checkWith(r, qvxRcpForm256, otherWideMeasure, 0xFF7F0000u, 1u << 20, nullptr),
        qvxStsOk);
}

// This processor: the capture reproduces both forms over every exponent
// and sign on a stride through the significands (the capture command
// proves all 2^32).
TEST(ReciprocalCapture, ThisProcessorsCaptureReproducesItsInstructions) {
    if (!QVX_HOST_X86) GTEST_SKIP() << "no approximate-reciprocal instruction to capture here";
    QvxReciprocal* r = nullptr;
    const qvxStatus s = qvxReciprocalCapture(&r);
    if (s == qvxStsRcpNotTabular) GTEST_SKIP() << "this processor's reciprocal is not a table";
    ASSERT_EQ(s, qvxStsOk) << qvxGetStatusName(s);
    const RcpPtr owned(r);
    QvxReciprocalInfo info{};
    qvxReciprocalGetInfo(r, &info);
    uint32_t regs[4];
    qvx::runCpuid(regs, 0, 0);
    // CPUID returns EAX, EBX, ECX and EDX in this order, while the vendor's letters run through
    // EBX, EDX and ECX. The file keeps the letters' order, hence registers 1, 3 and 2.
    EXPECT_EQ(info.vendor[0], regs[1]);
    EXPECT_EQ(info.vendor[1], regs[3]);
    EXPECT_EQ(info.vendor[2], regs[2]);
    // The wider step leaves 4096 blocks of 64 inputs for each form, eight for every exponent and
    // sign, and the finer one 262144 blocks, or 512 for each.
    const uint32_t step = slowRun() ? 0x100000u : 0x4000u;
    for (int32_t form : {qvxRcpForm128, qvxRcpForm256}) {
        if ((info.forms & form) == 0) continue;
        // The counter has 64 bits because a 32-bit one would wrap to zero before reaching 2^32 and
        // the loop would never end. With the offset a block covers low bits 0x3C1 to 0x400, all
        // within one table entry, where the inputs must share their reciprocal's entry.
        for (uint64_t x = 0; x < (uint64_t(1) << 32); x += step) {
            uint32_t bad = 0;
            ASSERT_EQ(qvxReciprocalCheck(r, form, uint32_t(x) + 0x3C1u, 64, &bad), qvxStsOk)
                << "form " << form << " at " << hex32(bad);
        }
    }
}

}  // namespace

// ---- the committed files ----

std::vector<unsigned char> readFile(const std::string& name) {
    // A file that can't be opened gives an empty vector, which then fails in the caller's
    // comparison or load, so no separate error is reported here.
    std::vector<unsigned char> bytes;
    if (std::FILE* f =
            std::fopen((std::string(QVX_RECIPROCAL_DATA_DIR "/") + name).c_str(), "rb")) {
        unsigned char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return bytes;
}

TEST(CommittedReciprocals, TheExactFileIsWhatTheLibraryWrites) {
    const std::vector<unsigned char> file = readFile("exact.qvxrcp");
    int32_t size = 0;
    // The first call only asks for the size, the second fills a buffer of exactly that size. The
    // committed file must equal those bytes, so a change to the format or to the exact file's
    // fields needs the file written anew.
    qvxReciprocalSave(qvxReciprocalExact(), nullptr, 0, &size);
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    ASSERT_EQ(qvxReciprocalSave(qvxReciprocalExact(), bytes.data(), size, &size), qvxStsOk);
    EXPECT_EQ(file, bytes);
    const RcpPtr r = load(file);
    EXPECT_EQ(qvxReciprocalSameResults(r.get(), qvxReciprocalExact()), 1);
}

TEST(CommittedReciprocals, TheDevelopmentMachinesCaptureReplaysItsDemo) {
    const RcpPtr r = load(readFile("cpuid-00a00f11.qvxrcp"));
    ASSERT_NE(r, nullptr);
    QvxReciprocalInfo info{};
    qvxReciprocalGetInfo(r.get(), &info);
    EXPECT_EQ(info.kind, qvxRcpTable);
    EXPECT_EQ(hex32(info.signature), "0x00A00F11");
    EXPECT_EQ(info.zeroFromExponent, 253);
    EXPECT_EQ(info.forms, 3);
    EXPECT_EQ(info.formsShareTable, 1);
    EXPECT_EQ(qvxReciprocalSameResults(r.get(), qvxReciprocalExact()), 0);
    if (!hostHasSse2()) GTEST_SKIP() << "the replay needs SSE2";
    // That machine prints 62.500000 on every path (README, docs/demo.md).
    const float b = 204.0f, a = 12750.0f;
    // The exact reciprocal gives 0x427A0001 on four of these paths, as ReplayDemo records, so this
    // capture's 0x427A0000 on all six shows that the table is really used.
    for (int32_t p = 0; p < 6; ++p) {
        float q = 0;
        ASSERT_EQ(qvxiDivReplay(p, r.get(), nullptr, &b, 4, &a, 4, &q, 4, {1, 1}), qvxStsOk);
        EXPECT_EQ(hexOf(q), "0x427A0000") << "path " << p;
    }
    // On a processor that reports the same identification, the capture here
    // is the committed one.
    uint32_t regs[4];
    qvx::runCpuid(regs, 0, 0);
    // The vendor is compared before the second CPUID call, which overwrites the registers. Leaf 1
    // then returns the signature in EAX, and on a processor with another one the test ends here,
    // passed.
    const bool sameVendor =
        regs[1] == info.vendor[0] && regs[3] == info.vendor[1] && regs[2] == info.vendor[2];
    qvx::runCpuid(regs, 1, 0);
    if (!sameVendor || regs[0] != info.signature) return;
    std::string why;
    const QvxReciprocal* here = hereReciprocal(&why);
    ASSERT_NE(here, nullptr) << why;
    EXPECT_EQ(qvxReciprocalSameResults(here, r.get()), 1);
}

// By name: the build tree keeps the committed files where an installation
// does (share/qvx/reciprocals above the program), and a name is first a
// path.
std::string found(const char* name, qvxStatus* status) {
    // The usual two calls, one for the size and one for the text. The buffer is filled with 'x'
    // and not zeros, so the terminating NUL has to come from the library. On any failure the
    // string is empty and the status tells why.
    int32_t size = 0;
    *status = qvxReciprocalFind(name, nullptr, 0, &size);
    if (*status != qvxStsOk) return std::string();
    std::vector<char> buf(static_cast<size_t>(size), 'x');
    *status = qvxReciprocalFind(name, buf.data(), size, &size);
    return *status == qvxStsOk ? std::string(buf.data()) : std::string();
}

std::vector<unsigned char> bytesAt(const std::string& path) {
    // Takes a complete path, unlike readFile, which looks in the committed folder: the test below
    // uses one for the file found and the other for its source.
    std::vector<unsigned char> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return bytes;
}

bool endsWith(const std::string& s, const std::string& end) {
    // The length is compared first because the subtraction is unsigned and would wrap for a string
    // shorter than its ending.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

TEST(CommittedReciprocals, AreFoundByName) {
    int32_t size = 0;
    ASSERT_EQ(qvxReciprocalFolder(nullptr, 0, &size), qvxStsOk);
    std::vector<char> folder(static_cast<size_t>(size));
    ASSERT_EQ(qvxReciprocalFolder(folder.data(), size, &size), qvxStsOk);
    EXPECT_TRUE(endsWith(folder.data(), "share/qvx/reciprocals")) << folder.data();

    // The same file must be found with and without its extension, and the path given back is the
    // folder, a slash and the full file name. The bytes are compared too, so a stale copy in the
    // build tree is noticed.
    const struct {
        const char* name;
        const char* file;
    } names[] = {{"cpuid-00a00f11", "cpuid-00a00f11.qvxrcp"},
                 {"cpuid-00a00f11.qvxrcp", "cpuid-00a00f11.qvxrcp"},
                 {"exact", "exact.qvxrcp"}};
    for (const auto& n : names) {
        qvxStatus s = qvxStsOk;
        const std::string path = found(n.name, &s);
        ASSERT_EQ(s, qvxStsOk) << n.name;
        EXPECT_EQ(path, std::string(folder.data()) + "/" + n.file) << n.name;
        EXPECT_EQ(bytesAt(path), readFile(n.file)) << n.name;
    }
    // A path that exists is itself, whatever the folder holds.
    const std::string source = QVX_RECIPROCAL_DATA_DIR "/exact.qvxrcp";
    qvxStatus s = qvxStsOk;
    EXPECT_EQ(found(source.c_str(), &s), source);
    EXPECT_EQ(s, qvxStsOk);

    // Not found: no such name, a name with a folder (never looked up), none.
    for (const char* name : {"cpuid-00000000", "reciprocals/cpuid-00a00f11", ""}) {
        // errno is cleared for each name, so the ENOENT expected below was set by this call and
        // not left by an earlier one. The size starts at -1 to show that a failed search doesn't
        // write it.
        errno = 0;
        size = -1;
        EXPECT_EQ(qvxReciprocalFind(name, nullptr, 0, &size), qvxStsRcpFileError) << name;
        EXPECT_EQ(errno, ENOENT) << name;
        EXPECT_EQ(size, -1) << name;
    }
    // A buffer too small is left as it was.
    char small[8] = "unset";
    // Eight bytes can't hold the folder's path, let alone the file's. The marker text must survive
    // whole, so the length has to be checked before any part of the path is copied.
    EXPECT_EQ(qvxReciprocalFind("exact", small, sizeof small, &size), qvxStsOutOfRange);
    EXPECT_STREQ(small, "unset");
    EXPECT_EQ(qvxReciprocalFind(nullptr, nullptr, 0, &size), qvxStsNullPtr);
    EXPECT_EQ(qvxReciprocalFind("exact", nullptr, 0, nullptr), qvxStsNullPtr);
    EXPECT_EQ(qvxReciprocalFolder(nullptr, 0, nullptr), qvxStsNullPtr);
}
