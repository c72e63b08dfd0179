// divRowGuarded: bit for bit against its scalar model under every rounding
// and flush setting, the cutting of the row into exact edges and blocks, the
// special results, and what the kernel leaves in MXCSR.
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#include <xmmintrin.h>

#include <qvx/codepath.h>

#include "div/row_kernels.h"
#include "tests/models/guarded_model.h"
#include "tests/models/x86_ops.h"
#include "tests/support/bits.h"
#include "tests/support/row_sweep.h"
#include "tests/support/runnable.h"
#include "tests/support/scoped_mxcsr.h"
#include "tests/support/telling_pair.h"

namespace {

using namespace qvxtest;
using qvxmodel::guardedRefined;

// Bits 0 to 5 of MXCSR are sticky: an operation sets them and they stay set until MXCSR is loaded
// again, so a test has to clear them before it can tell what a row raised.
constexpr uint32_t kFlagBits = 0x3F;
constexpr uint32_t kInvalid = 0x01, kDivZero = 0x04, kOverflow = 0x08, kPrecision = 0x20;
constexpr uint32_t kDaz = 0x0040, kRoundDown = 0x2000, kRoundUp = 0x4000, kTowardZero = 0x6000,
                   kFtz = 0x8000;
// kTowardZero has both rounding bits set (0x2000 | 0x4000), so here it doubles as the mask of the
// rounding field.
constexpr uint32_t kControlsUnderTest = kDaz | kTowardZero | kFtz;

// Every test starts from the MXCSR it found, with the flags cleared, and
// leaves that MXCSR behind.
class DivRowGuarded : public ::testing::Test {
protected:
    void SetUp() override {
        QVX_SKIP_UNLESS_HOST_RUNS(qvxFeatSsse3, "divRowGuarded");
        useControls(0);
    }

    // The saved MXCSR with its flags cleared and these rounding, FTZ and DAZ
    // settings in place of its own.
    void useControls(uint32_t controls) {
        // Starts from the saved value, not the current one, so settings of an earlier call do not
        // pile up and the exception masks stay as found. With 0x1F80 saved, kRoundUp | kFtz | kDaz
        // (0xC040) loads 0xDFC0, and 0 loads 0x1F80 again: round to nearest, no FTZ, no DAZ.
        _mm_setcsr((found_.saved() & ~(kFlagBits | kControlsUnderTest)) | controls);
    }

private:
    // GoogleTest builds a new fixture for each test before SetUp runs, so the value saved here
    // predates the first useControls.
    const ScopedMxcsr found_{0, 0};  // saves MXCSR, loads it unchanged
};

struct Outcome {
    std::vector<float> q;
    // What the kernel returned: the cases below expect 1 for a row with a zero divisor, 0 for one
    // without.
    int32_t result;
};

// Runs the kernel on rows that start the given number of bytes past a
// 64-byte boundary.
Outcome runAt(const std::vector<float>& divisor, const std::vector<float>& dividend,
              size_t dstOffset, size_t srcOffset = 0) {
    // Each array is 256 bytes, a multiple of the alignment, so all three start on a 64-byte
    // boundary. A row's offset plus 4 bytes an element must fit in those 256; the longest row
    // here, 35 elements at offset 0, takes 140.
    alignas(64) unsigned char bytes[3][256];
    const size_t n = divisor.size() * sizeof(float);
    unsigned char* pd = bytes[0] + srcOffset;
    unsigned char* pn = bytes[1] + srcOffset;
    unsigned char* pq = bytes[2] + dstOffset;
    std::memcpy(pd, divisor.data(), n);
    std::memcpy(pn, dividend.data(), n);
    Outcome out{std::vector<float>(divisor.size()), 0};
    out.result =
        qvx::divRowGuarded(reinterpret_cast<const float*>(pd), reinterpret_cast<const float*>(pn),
                           reinterpret_cast<float*>(pq), int32_t(divisor.size()));
    // Copied as bytes, because pq may lie off float alignment (dstOffset 1, 5 or 9).
    std::memcpy(out.q.data(), pq, n);
    return out;
}

// Values where zero and tiny divisors are rare, so that most blocks are
// fast, and exponents reach over the whole range, so that quotients
// overflow, underflow and fall among the denormals.
class SparseValues {
public:
    explicit SparseValues(uint32_t seed) : rng_(seed), specials_(seed + 1) {}
    float next() {
        const uint32_t kind = rng_() % 64;
        if (kind == 0) return specials_.special();
        // Kinds 1 to 31 take biased exponents 107 to 147, magnitudes from 2^-20 to just under
        // 2^21, whose quotients with each other stay normal. Kinds 32 to 63 take 1 to 254, the
        // whole normal range. As 0 and 255 are never drawn, a value built here is not zero,
        // denormal, infinite or NaN; those have to come from the specials.
        const uint32_t exponent = kind < 32 ? 127 - 20 + rng_() % 41 : 1 + rng_() % 254;
        // The mask keeps a random sign and fraction and clears the exponent field for the one
        // chosen above.
        return floatOf((rng_() & 0x807FFFFFu) | (exponent << 23));
    }

private:
    std::mt19937 rng_;
    ValueSource specials_;
};

void sweepSparse(uint32_t seed) {
    SparseValues values(seed);
    // 2 is not a multiple of 4, so it puts a source off float alignment too, as 1 and 5 do for dst
    // below.
    const size_t srcOffsets[] = {0, 4, 8, 2};
    const size_t dstOffsets[] = {0, 4, 8, 12, 1, 5};
    const InPlace modes[] = {InPlace::No, InPlace::OverDivisor, InPlace::OverDividend};
    for (int len = 14; len <= 40; ++len)
        for (size_t od : srcOffsets)
            for (size_t on : srcOffsets)
                for (size_t oq : dstOffsets)
                    for (InPlace mode : modes) {
                        // The in-place modes run for one dst offset instead of repeating for all
                        // six. That leaves 6 + 2 rows for each of the 16 pairs of source offsets,
                        // 128 a length and 3456 over the 27 lengths.
                        if (mode != InPlace::No && oq != 0) continue;
                        std::vector<float> d(static_cast<size_t>(len)), n(static_cast<size_t>(len));
                        for (int i = 0; i < len; ++i)
                            d[size_t(i)] = values.next(), n[size_t(i)] = values.next();
                        checkRow(
                            qvx::divRowGuarded, qvxmodel::divRowGuardedModel, d, n,
                            {{Anchor::Start, od}, {Anchor::Start, on}, {Anchor::Start, oq}, mode});
                        // A fatal failure inside checkRow returns from checkRow alone, so without
                        // this test the sweep would go on through the remaining rows.
                        if (::testing::Test::HasFatalFailure()) return;
                    }
}

TEST_F(DivRowGuarded, MatchesModelOverLengthsAlignmentsAndSpecialValues) {
    // Zero divisors are common in the first sweep (most blocks exact), rare
    // in the second (most blocks fast).
    sweepRowKernel(qvx::divRowGuarded, qvxmodel::divRowGuardedModel, SweepOptions{});
    if (HasFatalFailure()) return;
    sweepSparse(7);
}

TEST_F(DivRowGuarded, MatchesModelUnderEveryRoundingModeAndFlushSetting) {
    const struct {
        const char* name;
        uint32_t controls;
    } settings[] = {
        {"round down", kRoundDown},
        {"round up", kRoundUp},
        {"toward zero", kTowardZero},
        {"flush to zero", kFtz},
        {"denormals are zero", kDaz},
        {"flush to zero, denormals are zero, round up", kFtz | kDaz | kRoundUp},
    };
    // Incremented before each sweep, so the twelve sweeps run on different seeds, 101 to 112.
    uint32_t seed = 100;
    for (const auto& s : settings) {
        SCOPED_TRACE(s.name);
        // Stays loaded through both sweeps. The next setting replaces it whole, so nothing has to
        // be undone between the rounds.
        useControls(s.controls);
        SweepOptions options;
        options.seed = ++seed;
        sweepRowKernel(qvx::divRowGuarded, qvxmodel::divRowGuardedModel, options);
        if (HasFatalFailure()) return;
        sweepSparse(++seed);
        if (HasFatalFailure()) return;
    }
}

// 12750 / 204 is 62.5, which a float holds exactly as 0x427A0000, so true division must give these
// bits. A row of fewer than 16 elements has no block, so they are due in each element wherever dst
// lies.
TEST_F(DivRowGuarded, DemoQuotientIsExactInEveryRowShorterThanABlock) {
    for (size_t dstOffset : {0, 4}) {
        const Outcome one = runAt({204.0f}, {12750.0f}, dstOffset);
        EXPECT_EQ(one.result, 0);
        EXPECT_EQ(hexOf(one.q[0]), "0x427A0000") << "len 1, dst at " << dstOffset;
    }
    for (size_t dstOffset : {0, 4, 8, 12, 1, 5}) {
        // The sources start 4 bytes past the boundary, so for the dst offsets other than 4 the
        // sources and dst are aligned differently.
        const Outcome row =
            runAt(std::vector<float>(15, 204.0f), std::vector<float>(15, 12750.0f), dstOffset, 4);
        for (size_t i = 0; i < 15; ++i)
            EXPECT_EQ(hexOf(row.q[i]), "0x427A0000")
                << "len 15, dst at " << dstOffset << ", element " << i;
    }
}

TEST_F(DivRowGuarded, FullBlockOfTheDemoQuotientTakesTheRefinedValue) {
    const Outcome row = runAt(std::vector<float>(16, 204.0f), std::vector<float>(16, 12750.0f), 0);
    EXPECT_EQ(row.result, 0);
    const uint32_t first = bitsOf(row.q[0]);
    // The reciprocal approximation differs between processors, so one unit in the last place
    // either side of 62.5 is accepted. The next check then holds the kernel to what the refined
    // rule gives on this processor.
    EXPECT_TRUE(first == 0x4279FFFF || first == 0x427A0000 || first == 0x427A0001) << hex32(first);
    EXPECT_EQ(hex32(first), hexOf(guardedRefined(204.0f, 12750.0f)));
    for (size_t i = 1; i < 16; ++i) EXPECT_EQ(hexOf(row.q[i]), hex32(first)) << "element " << i;
}

TEST_F(DivRowGuarded, RowIsCutIntoExactEdgesAndRefinedBlocks) {
    float d, n;
    // The cuts show in the values only if the pair's refined and exact quotients differ. With
    // equal ones the checks below would pass however the row was cut, so the test is skipped.
    if (!findTellingPair(guardedRefined, d, n))
        GTEST_SKIP() << "this processor's reciprocal makes the refined rule exact for every probe";
    struct Case {
        const char* what;
        size_t dstOffset;  // bytes past a 64-byte boundary
        // The elements from refinedFrom up to, but not including, refinedTo come from blocks;
        // equal ends mean that the whole row is exact.
        int len, refinedFrom, refinedTo;
    };
    // The position of dst decides the cut: exact elements up to a 16-byte boundary, blocks of 16,
    // then exact elements again. At 8, two elements fill the 8 bytes to the boundary, so len 20
    // splits into 2 + 16 + 2. Off float alignment the offset counts as if rounded down to a
    // multiple of 4: 5 gives three exact elements as 4 does, and the block starts unaligned. At 9,
    // two of the 17 go first and leave 15, one short of a block.
    const Case cases[] = {
        {"len 15: no block", 0, 15, 0, 0},
        {"len 16: one block", 0, 16, 0, 16},
        {"len 17: a block and one exact", 0, 17, 0, 16},
        {"len 19 at 4: three exact, a block", 4, 19, 3, 19},
        {"len 20 at 8: two exact, a block, the pair", 8, 20, 2, 18},
        {"len 18 at 12: one exact, a block, one", 12, 18, 1, 17},
        {"len 35 at 0: two blocks, three exact", 0, 35, 0, 32},
        {"len 16 at 1: no prologue, unaligned block", 1, 16, 0, 16},
        {"len 19 at 5: three exact, unaligned block", 5, 19, 3, 19},
        {"len 17 at 9: two exact, too few left for a block", 9, 17, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One pair fills the whole row, so an element's bits depend on nothing but the part of the
        // row it falls in.
        const Outcome row = runAt(std::vector<float>(size_t(c.len), d),
                                  std::vector<float>(size_t(c.len), n), c.dstOffset);
        EXPECT_EQ(row.result, 0);
        for (int i = 0; i < c.len; ++i) {
            const bool refined = i >= c.refinedFrom && i < c.refinedTo;
            EXPECT_EQ(hexOf(row.q[size_t(i)]), hexOf(refined ? guardedRefined(d, n) : n / d))
                << "element " << i << " should be " << (refined ? "refined" : "exact");
        }
    }
}

TEST_F(DivRowGuarded, SpecialOperandsAloneAndInsideABlock) {
    QVX_SKIP_UNLESS_PUBLISHED_ARITHMETIC();
    enum Where { Alone, InBlock };
    struct Case {
        const char* what;
        Where where;
        uint32_t controls;
        uint32_t divisor, dividend, quotient;
        bool refinedQuotient;  // the refined rule's value instead of `quotient`
        int32_t result;
        bool blockExact;  // InBlock: whether the other 15 are exact
    };
    // The sign of a zero divisor is ignored: 5 / -0 gives +inf where IEEE division gives -inf. In
    // a fast block the reciprocal of 2^127 would be 2^-127, below the normal range, and the
    // approximation returns 0 for it, hence the quotient 0 where division gives 1. The smallest
    // normal divisor, 0x00800000, still turns the block exact; 0x00800001, one step above, does
    // not.
    const Case cases[] = {
        {"0 / 0", Alone, 0, 0x00000000, 0x00000000, 0x7FBFFFFF, false, 1, false},
        {"5 / -0", Alone, 0, 0x80000000, 0x40A00000, 0x7F800000, false, 1, false},
        {"-5 / -0", Alone, 0, 0x80000000, 0xC0A00000, 0xFF800000, false, 1, false},
        {"+0 / -0", Alone, 0, 0x80000000, 0x00000000, 0x7FBFFFFF, false, 1, false},
        {"-0 / -0", Alone, 0, 0x80000000, 0x80000000, 0x7FBFFFFF, false, 1, false},
        {"NaN / -0", Alone, 0, 0x80000000, 0x7FC00000, 0x7FBFFFFF, false, 1, false},
        {"+inf / -0", Alone, 0, 0x80000000, 0x7F800000, 0x7F800000, false, 1, false},
        {"denormal / 0 under DAZ", Alone, kDaz, 0x00000000, 0x00000001, 0x7FBFFFFF, false, 1,
         false},
        {"5 / 0 in a block", InBlock, 0, 0x00000000, 0x40A00000, 0x7F800000, false, 1, true},
        {"3 / signalling NaN", Alone, 0, 0x7FA00001, 0x40400000, 0x7FE00001, false, 0, false},
        {"NaN / NaN: the dividend's", Alone, 0, 0x7FC00000, 0xFFA00002, 0xFFE00002, false, 0,
         false},
        {"NaN / NaN in a fast block: the divisor's", InBlock, 0, 0x7FA00001, 0xFFC00003, 0x7FE00001,
         false, 0, false},
        {"inf / inf", Alone, 0, 0x7F800000, 0x7F800000, 0xFFC00000, false, 0, false},
        {"1 / +inf", Alone, 0, 0x7F800000, 0x3F800000, 0x00000000, false, 0, false},
        {"1 / +inf in a fast block", InBlock, 0, 0x7F800000, 0x3F800000, 0xFFC00000, false, 0,
         false},
        {"2^127 / 2^127", Alone, 0, 0x7F000000, 0x7F000000, 0x3F800000, false, 0, false},
        {"2^127 / 2^127 in a fast block", InBlock, 0, 0x7F000000, 0x7F000000, 0x00000000, false, 0,
         false},
        {"1 / 2^-126 makes the block exact", InBlock, 0, 0x00800000, 0x3F800000, 0x7E800000, false,
         0, true},
        {"1 / -2^-126 makes the block exact", InBlock, 0, 0x80800000, 0x3F800000, 0xFE800000, false,
         0, true},
        {"1 / 0x00800001 keeps the block fast", InBlock, 0, 0x00800001, 0x3F800000, 0, true, 0,
         false},
        {"1 / denormal: IEEE overflow in an exact block", InBlock, 0, 0x00000001, 0x3F800000,
         0x7F800000, false, 0, true},
        {"1 / denormal under DAZ: a zero divisor", InBlock, kDaz, 0x00000001, 0x3F800000,
         0x7F800000, false, 1, true},
        {"1 / denormal under DAZ, alone", Alone, kDaz, 0x00000001, 0x3F800000, 0x7F800000, false, 1,
         false},
    };
    float fd = 3.0f, fn = 1.0f;
    // Without a telling pair the neighbours cannot show how they were computed, so the special
    // element alone is checked.
    const bool telling = findTellingPair(guardedRefined, fd, fn);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A single element cannot form a block; 16 elements with dst on a boundary are exactly
        // one, with the special operands in slot 5.
        const size_t len = c.where == Alone ? 1 : 16, at = c.where == Alone ? 0 : 5;
        std::vector<float> divisor(len, fd), dividend(len, fn);
        divisor[at] = floatOf(c.divisor);
        dividend[at] = floatOf(c.dividend);
        useControls(c.controls);
        const Outcome row = runAt(divisor, dividend, 0);
        // Computed before the controls are reset, so that the rule sees the same DAZ setting as
        // the row did.
        const float refined = guardedRefined(floatOf(c.divisor), floatOf(c.dividend));
        useControls(0);
        // Whether a denormal divisor counts as zero depends on DAZ: 1 / 0x00000001 expects 0
        // without it and 1 with it.
        EXPECT_EQ(row.result, c.result);
        EXPECT_EQ(hexOf(row.q[at]), c.refinedQuotient ? hexOf(refined) : hex32(c.quotient));
        if (c.where == InBlock && telling) {
            // The operands in slot 5 decide for the other 15: a zero or tiny divisor there sends
            // them to division too, while a NaN, an infinity or 2^127 leaves them refined.
            const float other = c.blockExact ? fn / fd : guardedRefined(fd, fn);
            for (size_t i = 0; i < len; ++i) {
                if (i == at) continue;
                EXPECT_EQ(hexOf(row.q[i]), hexOf(other)) << "element " << i;
            }
        }
    }
}

// Invalid and divide-by-zero must end as they were at entry, whether set or clear. Other flags
// accumulate as usual, so what the row raises among them must remain.
TEST_F(DivRowGuarded, PutsBackOnlyTheInvalidAndDivideByZeroFlags) {
    struct Case {
        const char* what;
        std::vector<float> divisor, dividend;
        uint32_t entryFlags;
        uint32_t raisedAndKept;  // flags the row raises that must stay raised
    };
    std::vector<float> infInBlock(16, 3.0f);
    infInBlock[7] = floatOf(0x7F800000);  // inf * 0 in the refined rule: invalid
    const std::vector<float> ones(16, 1.0f);
    // In the last case 1e30 / 1e-30 is 1e60, beyond the largest float, and 1 / 3 is inexact, so
    // both flags must survive the putting back of the other two.
    const Case cases[] = {
        {"fast block: invalid and inexact raised", infInBlock, ones, 0, kPrecision},
        {"fast block: invalid already raised", infInBlock, ones, kInvalid, kPrecision},
        {"fast block: divide-by-zero already raised", infInBlock, ones, kDivZero, kPrecision},
        {"inf / inf alone", {floatOf(0x7F800000)}, {floatOf(0x7F800000)}, 0, 0},
        {"zero divisors divide nothing", {0.0f, -0.0f}, {0.0f, 5.0f}, kInvalid | kDivZero, 0},
        {"overflow and inexact stay",
         {3.0f, 1e-30f},
         {1.0f, 1e30f},
         kDivZero,
         kOverflow | kPrecision},
    };
    for (uint32_t controls : {0u, kRoundUp | kFtz | kDaz}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (controls ? ", round up, FTZ, DAZ" : ""));
            useControls(controls);
            // useControls has just cleared the flags, so entry carries exactly the case's flags
            // beside the controls.
            const uint32_t entry = _mm_getcsr() | c.entryFlags;
            _mm_setcsr(entry);
            runAt(c.divisor, c.dividend, 0);
            // Read right after the row and before the controls are reset, which would clear the
            // flags under test.
            const uint32_t exit = _mm_getcsr();
            useControls(0);
            EXPECT_EQ(hex32(exit & (kInvalid | kDivZero)), hex32(entry & (kInvalid | kDivZero)));
            EXPECT_EQ(hex32(exit & ~kFlagBits), hex32(entry & ~kFlagBits)) << "controls changed";
            // Looks only at flags that must be set, so extra ones, such as denormal, do not fail
            // the case. For the overflow case the mask is 0x04 | 0x28 = 0x2C, and exit must have
            // all three bits.
            EXPECT_EQ(hex32(exit & (entry | c.raisedAndKept) & kFlagBits),
                      hex32((entry | c.raisedAndKept) & kFlagBits))
                << "a flag was cleared";
        }
    }
}

}  // namespace
