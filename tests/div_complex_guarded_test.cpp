// divRowComplexGuarded: bit for bit against its scalar model, how it cuts
// the row (seen through zero-norm NaNs and the result), the block test, and
// the MXCSR flags it settles.
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include <qvx/kernels_f32.h>

#include "tests/models/complex_model.h"
#include "tests/support/bits.h"
#include "tests/support/complex_accuracy.h"
#include "tests/support/complex_sweep.h"
#include "tests/support/runnable.h"
#include "tests/support/scoped_mxcsr.h"

namespace {

using namespace qvxtest;

constexpr uint32_t kInvalid = 0x0001, kPrecision = 0x0020, kDaz = 0x0040, kFtz = 0x8000,
                   kRoundTowardZero = 0x6000, kRoundDown = 0x2000, kDefault = 0x1F80;

class DivRowComplexGuarded : public ::testing::Test {
protected:
    void SetUp() override { QVX_SKIP_UNLESS_HOST_RUNS(qvxFeatSsse3, "divRowComplexGuarded"); }
};

std::string hexOf(QvxComplexF32 z) { return qvxtest::hexOf(z.re) + " " + qvxtest::hexOf(z.im); }
std::string hexOf(uint32_t re, uint32_t im) { return hex32(re) + " " + hex32(im); }

// Rows at 64-byte boundaries, the destination `dstOffset` bytes past one.
struct Rows {
    alignas(64) QvxComplexF32 divisor[24];
    alignas(64) QvxComplexF32 dividend[24];
    alignas(64) unsigned char dstBytes[24 * 8 + 16];
    size_t dstOffset = 0;

    Rows(QvxComplexF32 d, QvxComplexF32 n) {
        for (auto& z : divisor) z = d;
        for (auto& z : dividend) z = n;
    }
    QvxComplexF32* dst() { return reinterpret_cast<QvxComplexF32*>(dstBytes + dstOffset); }
    QvxComplexF32 at(int i) {
        QvxComplexF32 z;
        std::memcpy(&z, dstBytes + dstOffset + size_t(i) * 8, 8);
        return z;
    }
    int32_t run(int len) { return divRowComplexGuarded(divisor, dividend, dst(), len); }
};

TEST_F(DivRowComplexGuarded, MatchesModelOverLengthsAlignmentsAndSpecialValues) {
    sweepComplexRowKernel(divRowComplexGuarded, qvxmodel::divRowComplexGuardedModel,
                          ComplexSweepOptions{});
}

// All arithmetic runs under the caller's controls; the block test reads
// patterns, so denormals-are-zero changes only the zero tests.
TEST_F(DivRowComplexGuarded, MatchesModelUnderOtherControls) {
    for (uint32_t csr : {kDefault | kDaz, kDefault | kDaz | kFtz, kDefault | kRoundTowardZero,
                         kDefault | kRoundDown}) {
        if (!csrHere(csr)) continue;
        SCOPED_TRACE("MXCSR " + hex32(csr));
        ScopedMxcsr mode(csr);
        ComplexSweepOptions o;
        o.maxLen = 24;
        o.seed = csr;
        sweepComplexRowKernel(divRowComplexGuarded, qvxmodel::divRowComplexGuardedModel, o);
        if (HasFatalFailure()) return;
    }
}

TEST_F(DivRowComplexGuarded, SingleElementsAreDividedExactly) {
    struct Case {
        QvxComplexF32 divisor, dividend;
        uint32_t re, im;
        int32_t result;
    };
    const Case cases[] = {
        {{3, 4}, {1, 2}, 0x3EE147AE, 0x3DA3D70A, 0},  // 0.44 + 0.08i
        {{204, 0}, {12750, 0}, 0x427A0000, 0x00000000, 0},
        {{0x1p64f, 0}, {1, 1}, 0x00000000, 0x00000000, 0},  // the norm overflows to +inf
        {{0, 0}, {1, 1}, 0x7FBFFFFF, 0x7FBFFFFF, 1},
        {{-0.0f, 0}, {0, 0}, 0x7FBFFFFF, 0x7FBFFFFF, 1},
        {{1e-30f, 0}, {1, 1}, 0x7FBFFFFF, 0x7FBFFFFF, 1},  // its square underflows
        {{floatOf(0x7FC00000), 1}, {1, 1}, 0x7FBFFFFF, 0x7FBFFFFF, 1},
        {{1, floatOf(0xFFA00001)}, {1, 1}, 0x7FBFFFFF, 0x7FBFFFFF, 1},
    };
    for (size_t dstOffset : {size_t(0), size_t(8)}) {
        for (const Case& c : cases) {
            Rows r(c.divisor, c.dividend);
            r.dstOffset = dstOffset;
            SCOPED_TRACE("(" + hexOf(c.dividend) + ") / (" + hexOf(c.divisor) + "), dst +" +
                         std::to_string(dstOffset));
            EXPECT_EQ(r.run(1), c.result);
            EXPECT_EQ(hexOf(r.at(0)), hexOf(c.re, c.im));
        }
    }
}

// A zero divisor shows which step handled its element: the single-element
// step gives 0x7FBFFFFF and sets the result to 1, the four-element step and
// exact blocks give 0x7FFFFFFF and OR the lane bit in (twice for a pair,
// which runs as e0, e1, e0, e1).
TEST_F(DivRowComplexGuarded, StepsFollowTheDestinationAndTheLength) {
    struct Case {
        const char* what;
        size_t dstOffset;
        int len, zeroAt;
        uint32_t nan;
        int32_t result;
    };
    const uint32_t one = 0x7FBFFFFF, vec = 0x7FFFFFFF;
    const Case cases[] = {
        {"len 12: block then four, zero in the block", 0, 12, 0, vec, 1},
        {"len 12: block's second vector, lane 2", 0, 12, 6, vec, 4},
        {"len 12: the four after the block", 0, 12, 9, vec, 2},
        {"len 11: the pair's first element", 0, 11, 8, vec, 1 | 4},
        {"len 11: the pair's second element", 0, 11, 9, vec, 2 | 8},
        {"len 11: the single last element", 0, 11, 10, one, 1},
        {"len 3: a pair, then a single element", 0, 3, 1, vec, 2 | 8},
        {"len 3: the single element", 0, 3, 2, one, 1},
        {"len 7: four, pair, single", 0, 7, 3, vec, 8},
        {"dst +8, len 9: the first element alone", 8, 9, 0, one, 1},
        {"dst +8, len 9: then one block", 8, 9, 1, vec, 1},
        {"dst +8, len 9: the block's last lane", 8, 9, 8, vec, 8},
        {"dst +4, len 9: a block (unaligned stores), then one", 4, 9, 7, vec, 8},
        {"dst +12, len 10: one, then a block", 12, 10, 1, vec, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rows r({3, -1}, {1, 2});
        r.dstOffset = c.dstOffset;
        r.divisor[c.zeroAt] = {0, 0};
        EXPECT_EQ(r.run(c.len), c.result);
        EXPECT_EQ(hexOf(r.at(c.zeroAt)), hexOf(c.nan, c.nan));
    }
    // The single-element step sets the result to 1, whatever came before.
    Rows r({3, -1}, {1, 2});
    r.divisor[9] = r.divisor[10] = {0, 0};
    EXPECT_EQ(r.run(11), 1);
}

// A divisor whose fast and exact quotients differ on this processor, so
// that each element shows which way its block took.
bool findTellingDivisor(QvxComplexF32& d, QvxComplexF32& n, QvxComplexF32& fast,
                        QvxComplexF32& exact) {
    n = {3, 1};
    for (int k = 1; k < 4096; ++k) {
        d = {1.0f + float(k) / 4096.0f, 0.5f + float(k % 13) / 16.0f};
        const ComplexRow block(8, d), blockN(8, n);
        fast = qvxmodel::divRowComplexGuardedModel(block, blockN, {0, 0, 0}).quotients[0];
        exact = qvxmodel::divRowComplexGuardedModel({d}, {n}, {0, 0, 0}).quotients[0];
        if (hexOf(fast) != hexOf(exact)) return true;
    }
    return false;
}

TEST_F(DivRowComplexGuarded, BlockTestOnTheNormsPatterns) {
    QvxComplexF32 d, n, fast, exact;
    if (!findTellingDivisor(d, n, fast, exact))
        GTEST_SKIP() << "this processor's reciprocal makes the fast blocks exact for every probe";
    struct Case {
        const char* what;
        QvxComplexF32 odd;  // the divisor at element 3
        bool fastBlock;
    };
    const Case cases[] = {
        {"ordinary divisors", d, true},
        {"norm exactly 2^-126 (0x20000000 + 0i)", {floatOf(0x20000000), 0}, true},
        {"norm just below 2^-126: denormal", {floatOf(0x1FFFFFFF), 0}, false},
        {"zero norm", {0, -0.0f}, false},
        {"norm +inf", {0x1p64f, 0}, true},
        {"positive NaN norm", {floatOf(0x7FC00000), 1}, true},
        {"negative NaN norm", {floatOf(0xFFC00000), 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rows r(d, n);
        r.divisor[3] = c.odd;
        r.run(8);
        for (int i = 0; i < 8; ++i) {
            if (i == 3) continue;
            EXPECT_EQ(hexOf(r.at(i)), hexOf(c.fastBlock ? fast : exact)) << "element " << i;
        }
    }
}

TEST_F(DivRowComplexGuarded, SpecialNormsInsideBlocks) {
    struct Case {
        const char* what;
        QvxComplexF32 divisor;
        uint32_t re, im;
        int32_t result;
    };
    const Case cases[] = {
        {"overflowing norm in a fast block: inf * 0", {0x1p64f, 0}, 0xFFC00000, 0xFFC00000, 0},
        {"zero norm in an exact block", {0, 0}, 0x7FFFFFFF, 0x7FFFFFFF, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rows r({3, -1}, {1, 1});
        r.divisor[0] = c.divisor;
        EXPECT_EQ(r.run(8), c.result);
        EXPECT_EQ(hexOf(r.at(0)), hexOf(c.re, c.im));
        // The other seven are exact quotients in both cases here (their own
        // norm 10 is fast, but the zero sends the block to division).
        if (c.result != 0) {
            Rows one({3, -1}, {1, 1});
            one.run(1);
            for (int i = 1; i < 8; ++i) EXPECT_EQ(hexOf(r.at(i)), hexOf(one.at(0))) << i;
        }
    }
}

// A NaN norm counts as zero (result non-zero, the zero-norm NaN in both
// parts) only in an element divided alone: the first one when dst lies 8
// bytes past a 16-byte boundary, and the last one of an odd remainder.
TEST_F(DivRowComplexGuarded, CountsANanNormAsZeroOnlyInAnElementDividedAlone) {
    struct Case {
        const char* what;
        size_t dstOffset;
        int len, at;
        int32_t result;
    };
    const Case cases[] = {
        {"alone: a row of one", 0, 1, 0, 1},
        {"alone: the last of nine", 0, 9, 8, 1},
        {"alone: the first, dst 8 bytes off", 8, 9, 0, 1},
        {"in a block of 8", 0, 8, 3, 0},
        {"in the four-element step", 0, 4, 1, 0},
        {"in a pair", 0, 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rows r({3, -1}, {1, 1});
        r.dstOffset = c.dstOffset;
        r.divisor[c.at] = {floatOf(0x7FC00000), 1};
        EXPECT_EQ(r.run(c.len) != 0, c.result != 0);
        if (c.result) {
            EXPECT_EQ(hexOf(r.at(c.at)), hexOf(0x7FBFFFFF, 0x7FBFFFFF));
        }
    }
}

// At exit the invalid flag is put back only when a zero norm was met and the
// flag was clear at entry; every other bit stays as it stands then, so a
// caller's denormals-are-zero setting survives.
TEST_F(DivRowComplexGuarded, SettlesTheInvalidFlagAtExit) {
    if (!QVX_HOST_X86)
        GTEST_SKIP() << "MXCSR's flags are x86's; the replay of other hosts raises none";
    struct Case {
        const char* what;
        uint32_t entry;
        QvxComplexF32 odd;  // divisor at element 0
        int len;
        bool invalidAfter;
    };
    const QvxComplexF32 zero{0, 0}, huge{0x1p64f, 0};
    const Case cases[] = {
        {"zero norm in a block, flags clear", kDefault, zero, 8, false},
        {"zero norm in a block, invalid set at entry", kDefault | kInvalid, zero, 8, true},
        {"zero norm in the four-element step", kDefault, zero, 4, false},
        {"zero norm in a pair", kDefault, zero, 2, false},
        {"zero norm alone (no invalid operation)", kDefault, zero, 1, false},
        {"signalling NaN divisor alone: counted as zero",
         kDefault,
         {floatOf(0x7FA00000), 1},
         1,
         false},
        {"infinite norm in a fast block, no zero norm", kDefault, huge, 8, true},
        {"infinite norm in a fast block, a zero norm in the next", kDefault, huge, 16, false},
        {"zero norm under denormals-are-zero", kDefault | kDaz, zero, 8, false},
        {"zero norm under flush-to-zero and rounding toward zero",
         kDefault | kFtz | kRoundTowardZero, zero, 8, false},
        {"zero norm with the precision flag set at entry", kDefault | kPrecision, zero, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rows r({3, -1}, {1, 1});  // quotients 0.2 + 0.4i: inexact
        r.divisor[0] = c.odd;
        if (c.len == 16) r.divisor[12] = zero;
        uint32_t after;
        {
            ScopedMxcsr mode(c.entry);
            r.run(c.len);
            after = currentMxcsr();
        }
        EXPECT_EQ((after & kInvalid) != 0, c.invalidAfter) << "MXCSR after " << hex32(after);
        EXPECT_EQ(after & ~0x3Fu, c.entry & ~0x3Fu) << "controls changed: " << hex32(after);
        if (c.len > 1 || (c.entry & kPrecision)) {
            EXPECT_NE(after & kPrecision, 0u)
                << "an inexact quotient's flag was lost: " << hex32(after);
        }
    }
}

TEST_F(DivRowComplexGuarded, OrdinaryQuotientsAgainstComplexDivision) {
    const int64_t worst = largestUlpError(divRowComplexGuarded, 4096, 11);
    RecordProperty("largest_ulp_error", int(worst));
    std::printf(
        "divRowComplexGuarded: largest difference from rounded complex<double> division: %lld "
        "ulp\n",
        static_cast<long long>(worst));
    EXPECT_LT(worst, 1 << 12);
}

}  // namespace
