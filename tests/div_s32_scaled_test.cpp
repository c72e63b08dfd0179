// divRowS32Scaled and divRowS32ByS16Scaled: bit for bit against their
// scalar models over lengths, placements, scale factors and rounding modes,
// and the worked cases in every piece of the row.
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <qvx/kernels_f64_s32.h>

#include "tests/models/f64_int_model.h"
#include "tests/support/runnable.h"
#include "tests/support/scoped_mxcsr.h"
#include "tests/support/typed_row_sweep.h"

namespace {

using namespace qvxtest;

// The kernels need SSE2: on a processor without it every test here skips.
class NeedsSse2 : public ::testing::Environment {
    void SetUp() override { QVX_SKIP_UNLESS_HOST_RUNS(qvxFeatSse2, "scaled integer division"); }
};
// Registration takes place during static initialisation, before the tests are run, and applies to
// the whole test program. googletest takes ownership of the object, so nothing here may delete it;
// the variable exists only to make the call happen.
const auto* const kNeedsSse2 = ::testing::AddGlobalTestEnvironment(new NeedsSse2);
using S32Kernel = TypedRowKernel<int32_t, int32_t, int32_t>;
using S16Kernel = TypedRowKernel<int16_t, int32_t, int16_t>;

// Divisors with zeros, -1 and 1 often enough that blocks take every way;
// magnitudes spread over all bit lengths.
class IntValues {
public:
    // Equal seeds replay equal rows with the same standard library, so a failing sweep can be
    // repeated. Adding or removing a draw shifts every value after it.
    explicit IntValues(uint32_t seed) : rng_(seed) {}
    // Draws the bit length first and the value second, so short magnitudes are as likely as long
    // ones; a uniform draw over the full range would hardly give any small numbers. maxBits must
    // be 1 to 31: the result is then nonzero and within plus or minus INT32_MAX.
    int32_t spread(int maxBits) {
        const int bits = int(pick(size_t(maxBits))) + 1;
        // The range of values with exactly this bit length: bits = 5 gives 16 to 31, bits = 31
        // gives 2^30 to INT32_MAX.
        const uint32_t lo = 1u << (bits - 1), hi = uint32_t((uint64_t(1) << bits) - 1);
        const int32_t v = int32_t(std::uniform_int_distribution<uint32_t>(lo, hi)(rng_));
        // Negation cannot overflow, since v is at most INT32_MAX.
        return pick(2) ? -v : v;
    }
    // A divisor of type T (int32_t or int16_t): 0, -1, 1, an extreme or a
    // small special, or a spread magnitude.
    template <class T>
    T divisor() {
        using Limits = std::numeric_limits<T>;
        // The minimum has to be listed here, because spread(digits) stops one short of it: for
        // int16_t digits is 15, which reaches -32767 but not -32768.
        const T specials[] = {Limits::min(), Limits::max(), 2, -2, 3};
        // Zero, -1, 1 and the specials get one chance in sixteen each, and the other twelve go to
        // spread magnitudes, so a row mixes ordinary divisors with the exceptional ones.
        switch (pick(16)) {
            case 0:
                return 0;
            case 1:
                return -1;
            case 2:
                return 1;
            case 3:
                return specials[pick(5)];
            default:
                return T(spread(Limits::digits));
        }
    }
    // Zero and INT32_MIN come only from the specials, because spread gives neither. Together with
    // the divisors 0 and -1 they produce 0 / 0 and the overflowing INT32_MIN / -1.
    int32_t dividend() {
        static const int32_t kSpecials[] = {0, INT32_MIN, INT32_MAX, 1, -1, 5, -7};
        switch (pick(8)) {
            case 0:
                return kSpecials[pick(7)];
            case 1:
                // pick(100) is 0 to 99, so this gives the odd numbers from -99 to 99; 7 / 2 = 3.5,
                // for example, tests the rounding of ties.
                return 2 * int32_t(pick(100)) - 99;  // odd: halfway quotients by 2
            default:
                return spread(31);
        }
    }

private:
    // Both bounds are inclusive, hence n - 1, which makes the result a valid index into an array
    // of n. n must not be 0, or the upper bound wraps round to the largest size_t.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    std::mt19937 rng_;
};

// Shared by both kernels, whose results differ in size: destination offsets 2 and 6 are aligned
// for 16-bit results but not for 32-bit ones, and 1, 3 and 5 are aligned for neither.
TypedSweepOptions intSweep() {
    TypedSweepOptions o;
    o.divisorOffsets = {0, 4, 1, 2};
    o.dividendOffsets = {0, 4, 3};
    o.dstOffsets = {0, 4, 8, 2, 6, 1, 3, 5};
    o.endSlacks = {0, 1, 2, 3};
    o.resultIsFlag = true;
    return o;
}

struct SweepRun {
    Rounding rounding;
    std::vector<int32_t> scaleFactors;
};
// A positive scale factor divides the quotient by that power of two and a negative one multiplies
// it. Each rounding mode gets an unscaled, a scaled-down and a scaled-up run; the long list of
// factors runs under Nearest only.
const SweepRun kSweepRuns[] = {
    {Rounding::Nearest, {0, 1, 3, 31, -1, -2, -9, -31}},
    {Rounding::Down, {0, 2, -3}},
    {Rounding::Up, {0, 2, -3}},
    {Rounding::TowardZero, {0, 2, -3}},
};

TEST(DivRowS32Scaled, MatchesModelOverLengthsPlacementsScalesAndRoundingModes) {
    // Declared outside the loops, so the generator runs on from one scale factor to the next and
    // each sweep continues the sequence instead of repeating the same rows.
    IntValues values(5);
    const S32Kernel::Fill fill = [&](std::vector<int32_t>& d, std::vector<int32_t>& n) {
        for (size_t i = 0; i < d.size(); ++i)
            d[i] = values.divisor<int32_t>(), n[i] = values.dividend();
    };
    for (const SweepRun& run : kSweepRuns) {
        for (const int32_t sf : run.scaleFactors) {
            SCOPED_TRACE(std::string("rounding ") + nameOf(run.rounding) + ", scale factor " +
                         std::to_string(sf));
            // The sweep calls kernels with four arguments, so the scale factor is bound here, and
            // likewise in the model below. Both must capture the same sf or the comparison means
            // nothing.
            const S32Kernel::Kernel kernel = [sf](const int32_t* d, const int32_t* n, int32_t* q,
                                                  int32_t len) {
                return divRowS32Scaled(d, n, q, len, sf);
            };
            const S32Kernel::Model model = [sf](const std::vector<int32_t>& d,
                                                const std::vector<int32_t>& n, uintptr_t dst) {
                return qvxmodel::divRowS32ScaledModel(d, n, dst, sf);
            };
            // Only the rounding bits are replaced. The object must outlive the sweep, because
            // kernel and model both have to round in this mode; it goes out of scope before the
            // next scale factor.
            ScopedMxcsr mode(mxcsrRounding(run.rounding), kMxcsrRoundingMask);
            sweepTypedRow<int32_t, int32_t, int32_t>(kernel, model, fill, intSweep());
            // A fatal failure inside the sweep leaves only the function it occurs in, so without
            // this check the remaining modes and factors would still run.
            if (HasFatalFailure()) return;
        }
    }
}

TEST(DivRowS32ByS16Scaled, MatchesModelOverLengthsPlacementsScalesAndRoundingModes) {
    IntValues values(9);
    const S16Kernel::Fill fill = [&](std::vector<int16_t>& d, std::vector<int32_t>& n) {
        // The comma operator fixes the order of the draws, divisor before dividend. Dividends keep
        // the full 32-bit range, so quotients such as 1000000 / 3 pass the 16-bit limits and
        // saturate.
        for (size_t i = 0; i < d.size(); ++i)
            d[i] = values.divisor<int16_t>(), n[i] = values.dividend();
    };
    for (const SweepRun& run : kSweepRuns) {
        for (const int32_t sf : run.scaleFactors) {
            SCOPED_TRACE(std::string("rounding ") + nameOf(run.rounding) + ", scale factor " +
                         std::to_string(sf));
            const S16Kernel::Kernel kernel = [sf](const int16_t* d, const int32_t* n, int16_t* q,
                                                  int32_t len) {
                return divRowS32ByS16Scaled(d, n, q, len, sf);
            };
            // The model needs the destination address because placement decides which elements are
            // divided in a block and which alone, and the two ways can round differently, as
            // SharedDivisionRoundsAHalfwayQuotientTheOtherWay shows.
            const S16Kernel::Model model = [sf](const std::vector<int16_t>& d,
                                                const std::vector<int32_t>& n, uintptr_t dst) {
                return qvxmodel::divRowS32ByS16ScaledModel(d, n, dst, sf);
            };
            ScopedMxcsr mode(mxcsrRounding(run.rounding), kMxcsrRoundingMask);
            sweepTypedRow<int16_t, int32_t, int16_t>(kernel, model, fill, intSweep());
            if (HasFatalFailure()) return;
        }
    }
}

// One element placed in each piece of a row of 9: the alignment element
// (dst at the alignment position), inside a block, and the last element.
enum class Piece { Alignment, Block, Tail };
const Piece kPieces[] = {Piece::Alignment, Piece::Block, Piece::Tail};
const char* nameOf(Piece p) {
    return p == Piece::Alignment ? "alignment element"
           : p == Piece::Block   ? "block"
                                 : "last element";
}

// Fillers (divisor `filler`, dividend 0) give 0 and touch no rule. In the
// block the element sits at index 3 and shares its division with index 1.
template <class Div, class Dst, class Kernel>
Dst runAt(Piece piece, Div d, int32_t n, int32_t sf, int32_t& result, Kernel kernel,
          Div filler = Div(1)) {
    // Each of the three rows starts on a 64-byte boundary, so the offsets added below fix the
    // alignment exactly. Nine 32-bit elements take 36 bytes, well within 128 with any of these
    // offsets.
    alignas(64) unsigned char bytes[3][128];
    // Bit 2 (32-bit results) or bit 1 (16-bit results) of dst set.
    const size_t dstOffset = piece == Piece::Alignment ? sizeof(Dst) : 0;
    // Index 0 is divided alone when dst is at the alignment position. With an aligned dst, index 3
    // lies inside the block of 8 and index 8 is the single element left after it.
    const size_t at = piece == Piece::Alignment ? 0 : piece == Piece::Block ? 3 : 8;
    // The filler must not be zero: a zero divisor anywhere in the row would set the result and
    // hide what the tested element does.
    std::vector<Div> dv(9, filler);
    std::vector<int32_t> nv(9, 0);
    dv[at] = d;
    nv[at] = n;
    // The sources sit 1 and 3 bytes past a boundary, so neither is aligned to its element size.
    // memcpy places the values, since a typed store to such an address is not valid C++.
    std::memcpy(bytes[0] + 1, dv.data(), dv.size() * sizeof(Div));
    std::memcpy(bytes[1] + 3, nv.data(), nv.size() * sizeof(int32_t));
    unsigned char* q = bytes[2] + dstOffset;
    result =
        kernel(reinterpret_cast<const Div*>(bytes[0] + 1),
               reinterpret_cast<const int32_t*>(bytes[1] + 3), reinterpret_cast<Dst*>(q), 9, sf);
    Dst out;
    // Only the tested element is returned; the quotients of the fillers are not checked here.
    std::memcpy(&out, q + at * sizeof(Dst), sizeof out);
    return out;
}

// Serves both kernels. The divisors are small enough for int16_t, and want is the value after
// scaling, rounding and saturation to the destination type.
struct IntCase {
    int32_t dividend, divisor, scaleFactor, want;
    bool zeroDivisor;
};

TEST(DivRowS32Scaled, WorkedCasesInEveryPiece) {
    // Without a zero divisor, want is dividend / divisor / 2^scaleFactor, ties to even: -3 / 4
    // with factor -1 is -0.75 * 2 = -1.5, giving -2. With a zero divisor the sign of the dividend
    // alone picks the end of the range, 0 / 0 gives 0, and the scale factor changes nothing.
    const IntCase cases[] = {
        {7, 2, 0, 4, false},  // ties to even
        {5, 2, 0, 2, false},
        {-7, 2, 0, -4, false},
        {5, -1, 0, -5, false},
        {INT32_MIN, -1, 0, INT32_MAX, false},
        {INT32_MIN, -1, 1, 1073741824, false},  // -1 is an ordinary divisor when scaled
        {100, 0, 0, INT32_MAX, true},
        {-1, 0, 0, INT32_MIN, true},
        {0, 0, 0, 0, true},
        {-5, 0, 3, INT32_MIN, true},
        {7, 1, 1, 4, false},  // 3.5
        {5, 1, 1, 2, false},  // 2.5
        {1073741824, 1, -2, INT32_MAX, false},
        {-1073741824, 1, -2, INT32_MIN, false},
        {INT32_MIN, -1, -2, INT32_MAX, false},
        {-3, 4, -1, -2, false},  // -1.5
    };
    for (const Piece piece : kPieces) {
        for (const IntCase& c : cases) {
            SCOPED_TRACE(std::string(nameOf(piece)) + ": " + std::to_string(c.dividend) + " / " +
                         std::to_string(c.divisor) + ", scale factor " +
                         std::to_string(c.scaleFactor));
            int32_t result = 0;
            // The extra parentheses keep the comma between the template arguments from splitting
            // the macro's arguments.
            EXPECT_EQ((runAt<int32_t, int32_t>(piece, c.divisor, c.dividend, c.scaleFactor, result,
                                               divRowS32Scaled)),
                      c.want);
            // Any nonzero result counts as a report of a zero divisor; its exact value is not
            // checked.
            EXPECT_EQ(result != 0, c.zeroDivisor);
        }
    }
}

TEST(DivRowS32ByS16Scaled, WorkedCasesInEveryPiece) {
    // Saturation is at the 16-bit ends and comes after scaling: 10000 with factor -2 is 40000,
    // giving 32767. For a zero divisor the end itself is not scaled, so 100 / 0 with factor 1 is
    // still 32767 and not half of it.
    const IntCase cases[] = {
        {7, 2, 0, 4, false},
        {5, 2, 0, 2, false},
        {100000, 1, 0, 32767, false},
        {-100000, 1, 0, -32768, false},
        {5, -1, 0, -5, false},
        {INT32_MIN, -1, 0, 32767, false},
        {-40000, -1, 0, 32767, false},
        {100, 0, 0, 32767, true},
        {-100, 0, 0, -32768, true},
        {0, 0, 0, 0, true},
        {100, 0, 1, 32767, true},
        {7, 1, 1, 4, false},
        {-7, -1, 1, 4, false},
        {10000, 1, -2, 32767, false},
        {-10000, 1, -2, -32768, false},
        {-3, 4, -1, -2, false},
    };
    for (const Piece piece : kPieces) {
        for (const IntCase& c : cases) {
            SCOPED_TRACE(std::string(nameOf(piece)) + ": " + std::to_string(c.dividend) + " / " +
                         std::to_string(c.divisor) + ", scale factor " +
                         std::to_string(c.scaleFactor));
            int32_t result = 0;
            EXPECT_EQ((runAt<int16_t, int16_t>(piece, int16_t(c.divisor), c.dividend, c.scaleFactor,
                                               result, divRowS32ByS16Scaled)),
                      c.want);
            EXPECT_EQ(result != 0, c.zeroDivisor);
        }
    }
}

// Conversion follows the rounding mode in force, in blocks and alone.
TEST(DivRowScaledKernels, ConvertByTheRoundingModeInForce) {
    struct Case {
        Rounding rounding;
        int32_t dividend, want;
    };
    // The divisor is 2 throughout, so every quotient is a tie: -7 / 2 = -3.5 gives -4 rounding
    // down but -3 rounding up or toward zero, and -5 / 2 = -2.5 goes to the even -2 under Nearest.
    const Case cases[] = {
        {Rounding::Down, 7, 3},       {Rounding::Down, -7, -4},       {Rounding::Down, 5, 2},
        {Rounding::TowardZero, 7, 3}, {Rounding::TowardZero, -7, -3}, {Rounding::Up, 5, 3},
        {Rounding::Up, -7, -3},       {Rounding::Nearest, -5, -2},
    };
    for (const Piece piece : kPieces) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(nameOf(piece)) + ": " + std::to_string(c.dividend) +
                         " / 2 rounding " + nameOf(c.rounding));
            int32_t result = 0;
            int32_t q32;
            int16_t q16;
            {
                // The inner block restores the previous mode before the expectations run, so only
                // the two kernel calls see the changed rounding. This is why q32 and q16 are
                // declared outside it.
                ScopedMxcsr mode(mxcsrRounding(c.rounding), kMxcsrRoundingMask);
                q32 = runAt<int32_t, int32_t>(piece, 2, c.dividend, 0, result, divRowS32Scaled);
                q16 = runAt<int16_t, int16_t>(piece, int16_t(2), c.dividend, 0, result,
                                              divRowS32ByS16Scaled);
            }
            EXPECT_EQ(q32, c.want) << "32-bit divisors";
            EXPECT_EQ(q16, c.want) << "16-bit divisors";
        }
    }
}

// Quotients at the ends of the 32-bit range saturate to their own end under
// every rounding mode, in every piece. In a block of the 16-bit kernel the
// divisor 1 shares 1/3 with the filler 3, and 3 * (1/3) rounds above 1.0
// when rounding up.
TEST(DivRowScaledKernels, SaturateAtTheirOwnEndUnderEveryRoundingMode) {
    // An inexact 32-bit quotient lies between want32 and want32 + 1 and
    // rounds to either by the mode.
    struct Case {
        int32_t dividend, divisor, scaleFactor, want32;
        bool inexact;
        // One value serves all modes, because even the smallest quotient in the table, about 715
        // million in magnitude, is far outside the 16-bit range.
        int16_t want16;
    };
    // For inexact cases want32 is the quotient rounded down: INT32_MIN / 3 is -715827882.67, so
    // want32 is -715827883 and the other permitted value is -715827882.
    const Case cases[] = {
        {INT32_MAX, 1, 0, INT32_MAX, false, 32767},
        {INT32_MIN, 1, 0, INT32_MIN, false, -32768},
        {INT32_MAX, -1, 0, -INT32_MAX, false, -32768},
        {INT32_MIN, -1, 0, INT32_MAX, false, 32767},
        {INT32_MAX, 3, 0, 715827882, true, 32767},
        {INT32_MIN, 3, 0, -715827883, true, -32768},
        {INT32_MAX, 1, -1, INT32_MAX, false, 32767},
        {INT32_MIN, 1, -1, INT32_MIN, false, -32768},
        {INT32_MAX, -1, -1, INT32_MIN, false, -32768},
        {INT32_MIN, -1, -1, INT32_MAX, false, 32767},
        {INT32_MAX, 1, 1, 1073741823, true, 32767},
        {INT32_MIN, 1, 1, -1073741824, false, -32768},
    };
    const Rounding modes[] = {Rounding::Nearest, Rounding::Down, Rounding::Up,
                              Rounding::TowardZero};
    for (const Rounding rounding : modes) {
        for (const Piece piece : kPieces) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(nameOf(piece)) + ", rounding " + nameOf(rounding) + ": " +
                             std::to_string(c.dividend) + " / " + std::to_string(c.divisor) +
                             ", scale factor " + std::to_string(c.scaleFactor));
                int32_t result = 0;
                int32_t q32;
                int16_t q16;
                {
                    ScopedMxcsr mode(mxcsrRounding(rounding), kMxcsrRoundingMask);
                    q32 = runAt<int32_t, int32_t>(piece, c.divisor, c.dividend, c.scaleFactor,
                                                  result, divRowS32Scaled, 3);
                    q16 = runAt<int16_t, int16_t>(piece, int16_t(c.divisor), c.dividend,
                                                  c.scaleFactor, result, divRowS32ByS16Scaled,
                                                  int16_t(3));
                }
                // Either neighbour is accepted whatever the mode; which one a mode must choose is
                // checked by ConvertByTheRoundingModeInForce.
                if (c.inexact) {
                    EXPECT_TRUE(q32 == c.want32 || q32 == c.want32 + 1)
                        << "32-bit divisors: " << q32;
                } else {
                    EXPECT_EQ(q32, c.want32) << "32-bit divisors";
                }
                EXPECT_EQ(q16, c.want16) << "16-bit divisors";
            }
        }
    }
}

// The pair (2, 49) shares 1/98: 2's scaled reciprocal is 49 * (1/98) =
// 0.49999999999999994, so -47 / 2 gives -23 in a block; divided alone it is
// -23.5, which rounds to -24.
TEST(DivRowS32ByS16Scaled, SharedDivisionRoundsAHalfwayQuotientTheOtherWay) {
    // The order matters: 2 at index 0 shares its division with 49 at index 2. Moving either one,
    // or changing the 49, would change the scaled reciprocal and with it the expected -23.
    const int16_t block[8] = {2, 5, 49, 7, 3, 11, 13, 17};
    struct Case {
        const char* what;
        size_t dstOffset;  // bytes past a 4-byte boundary
        int len, at;
        int16_t want;
    };
    const Case cases[] = {
        {"aligned dst: element 0 in the block", 0, 8, 0, -23},
        {"aligned dst, len 9: block then one element", 0, 9, 0, -23},
        {"len 1", 0, 1, 0, -24},
        {"dst at the alignment position: element 0 alone", 2, 8, 0, -24},
        {"dst at the alignment position: the block starts at element 1", 2, 9, 1, -23},
        {"aligned dst, len 9: element 8 alone", 0, 9, 8, -24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int16_t> d(size_t(c.len), 1);
        std::vector<int32_t> n(size_t(c.len), 0);
        // When the tested element is 1, the divisor pattern moves up by one so that 2 still comes
        // first in the block, which then covers elements 1 to 8.
        const size_t start = c.at == 1 ? 1 : 0;
        // Stops at the end of the row or of the pattern. With len 1 only the 2 is placed, so there
        // is no partner to share a division with.
        for (size_t k = start; k < size_t(c.len) && k - start < 8; ++k) d[k] = block[k - start];
        // Changes the divisor only for the element 8 case, where the pattern has ended; elsewhere
        // it writes the 2 already there. The other dividends stay 0.
        d[size_t(c.at)] = 2;
        n[size_t(c.at)] = -47;
        // The 16-byte alignment makes dstOffset alone decide the placement: 0 starts a block at
        // element 0, and 2 leaves element 0 to be divided by itself.
        alignas(16) unsigned char out[64];
        int16_t* q = reinterpret_cast<int16_t*>(out + c.dstOffset);
        ASSERT_EQ(divRowS32ByS16Scaled(d.data(), n.data(), q, c.len, 0), 0);
        int16_t got;
        std::memcpy(&got, out + c.dstOffset + 2 * size_t(c.at), sizeof got);
        EXPECT_EQ(got, c.want);
    }
}

// Scale factors far outside the documented range have no defined results,
// but a call must still be a plain call (no undefined behaviour, which the
// sanitized build reports) that writes every element.
TEST(DivRowScaledKernels, ExtremeScaleFactorsStillWriteEveryElement) {
    // The extremes of int32_t, where negating INT32_MIN would already overflow, and the two values
    // 1023 and 1024 above INT32_MIN.
    const int32_t scales[] = {INT32_MIN, INT32_MIN + 1, -2147482625, -2147482624, INT32_MAX};
    constexpr int kLen = 9;  // a block of 8, then one element
    // No divisor is zero, so both kernels must return 0 even though their quotients are
    // unspecified here.
    const int16_t d16[kLen] = {3, 5, 7, 9, 11, 13, 17, 19, -23};
    const int32_t d32[kLen] = {3, 5, 7, 9, 11, 13, 17, 19, -23};
    const int32_t n[kLen] = {100, -200, 300, -400, 500, -600, 700, -800, 900};
    for (const int32_t sf : scales) {
        SCOPED_TRACE("scale factor " + std::to_string(sf));
        int16_t q16[2][kLen];
        int32_t q32[2][kLen];
        // Each kernel runs twice on the same input over two different fill patterns. An element it
        // failed to write would hold 0x55 bytes in one run and 0xAA bytes in the other, so the
        // comparisons below catch it without knowing any expected quotient.
        for (int fill = 0; fill < 2; ++fill) {
            std::memset(q16[fill], fill ? 0xAA : 0x55, sizeof q16[fill]);
            std::memset(q32[fill], fill ? 0xAA : 0x55, sizeof q32[fill]);
            EXPECT_EQ(divRowS32ByS16Scaled(d16, n, q16[fill], kLen, sf), 0);
            EXPECT_EQ(divRowS32Scaled(d32, n, q32[fill], kLen, sf), 0);
        }
        EXPECT_EQ(std::memcmp(q16[0], q16[1], sizeof q16[0]), 0) << "16-bit results left unwritten";
        EXPECT_EQ(std::memcmp(q32[0], q32[1], sizeof q32[0]), 0) << "32-bit results left unwritten";
    }
}

}  // namespace
