// divRowRcpWide: bit for bit against its scalar model over lengths and
// placements, and the documented values that the model itself must give.
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <xmmintrin.h>

#include <qvx/codepath.h>

#include "div/row_kernels.h"
#include "tests/models/wide_model.h"
#include "tests/models/x86_ops.h"
#include "tests/support/bits.h"
#include "tests/support/row_sweep.h"
#include "tests/support/runnable.h"
#include "tests/support/scoped_mxcsr.h"

namespace {

using namespace qvxtest;
using qvxmodel::wideFormula;

#define SKIP_UNLESS_AVX() QVX_SKIP_UNLESS_HOST_RUNS(qvxFeatAvx | qvxFeatAvxOs, "divRowRcpWide")

constexpr unsigned kDefaultMode = 0x1F80;  // all exceptions masked, round to nearest
constexpr unsigned kDaz = 0x0040, kFtz = 0x8000, kRoundUp = 0x4000, kRoundToZero = 0x6000;
constexpr unsigned kFlags = 0x003F, kInvalid = 0x0001, kDivideByZero = 0x0004;

float lane(float d, float n) {
    int32_t flag = 0;
    return qvxmodel::wideLane(d, n, flag);
}

struct Outcome {
    std::vector<float> quotients;
    int32_t result;
};

// Sources at 64-byte boundaries, the destination dstOffset bytes past one.
Outcome divide(const std::vector<float>& divisor, const std::vector<float>& dividend,
               size_t dstOffset = 0) {
    struct alignas(64) Buffers {
        unsigned char row[3][256];
    } b{};
    const size_t bytes = divisor.size() * sizeof(float);
    std::memcpy(b.row[0], divisor.data(), bytes);
    std::memcpy(b.row[1], dividend.data(), bytes);
    Outcome out{std::vector<float>(divisor.size()), 0};
    out.result = qvx::divRowRcpWide(
        reinterpret_cast<const float*>(b.row[0]), reinterpret_cast<const float*>(b.row[1]),
        reinterpret_cast<float*>(b.row[2] + dstOffset), int32_t(divisor.size()));
    std::memcpy(out.quotients.data(), b.row[2] + dstOffset, bytes);
    return out;
}

// Ordinary divisors and dividends, no zero among them.
void ordinaryRow(int len, std::vector<float>& divisor, std::vector<float>& dividend) {
    divisor.resize(size_t(len));
    dividend.resize(size_t(len));
    for (int i = 0; i < len; ++i) {
        divisor[size_t(i)] = 0.75f + 0.37f * float(i);
        dividend[size_t(i)] = 1.0f + float(i);
    }
}

// Destinations at every multiple of 4 bytes past a 32-byte boundary and at
// odd addresses; sources at and off 32-byte boundaries (including the
// destination's own offsets, so that whole and split loads both run).
SweepOptions wideSweep() {
    SweepOptions o;
    o.minLen = 1;
    o.maxLen = 33;
    o.divisorOffsets = {0, 4, 28, 1};
    o.dividendOffsets = {0, 4, 28, 2};
    o.dstOffsets = {0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 31};
    return o;
}

TEST(DivRowRcpWide, MatchesModelOverLengthsPlacementsAndSpecialValues) {
    SKIP_UNLESS_AVX();
    sweepRowKernel(qvx::divRowRcpWide, qvxmodel::divRowRcpWideModel, wideSweep());
}

// Every step follows the mode in force: under denormals-are-zero a denormal
// divisor is a zero lane, flush-to-zero and the rounding direction reach
// every operation.
TEST(DivRowRcpWide, MatchesModelUnderOtherFloatingPointModes) {
    SKIP_UNLESS_AVX();
    const unsigned modes[] = {kDefaultMode | kDaz | kFtz, kDefaultMode | kRoundUp,
                              kDefaultMode | kRoundToZero | kFtz};
    for (unsigned mode : modes) {
        SCOPED_TRACE("MXCSR " + hex32(mode));
        ScopedMxcsr scoped(mode);
        SweepOptions o = wideSweep();
        o.divisorOffsets = {0, 1};
        o.dividendOffsets = {0, 2};
        o.dstOffsets = {0, 4, 28, 3};
        o.seed = 7;
        sweepRowKernel(qvx::divRowRcpWide, qvxmodel::divRowRcpWideModel, o);
        if (HasFatalFailure()) return;
    }
}

TEST(DivRowRcpWide, ZeroLaneKeepsTheFormulaInTheOtherLanes) {
    SKIP_UNLESS_AVX();
    std::vector<float> divisor(8, 3.0f), dividend(8, 1.0f);
    divisor[3] = 0.0f;
    dividend[3] = 5.0f;
    const Outcome out = divide(divisor, dividend);
    EXPECT_EQ(out.result, 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(hexOf(out.quotients[size_t(i)]),
                  i == 3 ? "0x7F800000" : hexOf(wideFormula(3.0f, 1.0f, qvxmodel::rcpAvx(3.0f))))
            << "element " << i;
}

TEST(DivRowRcpWide, SignedZeroDivisorInEveryPieceOfTheRow) {
    SKIP_UNLESS_AVX();
    struct Case {
        const char* piece;
        size_t dstOffset;  // bytes past a 32-byte boundary
        int len, zeroAt;
    };
    // Destination 4 bytes past, 33 elements: prologue 0-6, iteration 7-22,
    // vector of 8 23-30, tail 31-32. At 1 byte past: 8-element loop 0-31,
    // tail 32. At 5 bytes past, 20 elements: prologue 0-6, 8-element loop
    // 7-14, tail 15-19.
    const Case cases[] = {
        {"a row of one partial vector", 0, 5, 2},
        {"alignment prologue", 4, 33, 3},
        {"first chain of an iteration of 16", 4, 33, 7},
        {"second chain of an iteration of 16", 4, 33, 22},
        {"vector of 8", 4, 33, 26},
        {"tail", 4, 33, 32},
        {"prologue of 1", 28, 12, 0},
        {"vector of 8 after a prologue of 1", 28, 12, 8},
        {"8-element loop, destination off element alignment", 1, 33, 12},
        {"tail after the 8-element loop", 1, 33, 32},
        {"prologue before the 8-element loop", 5, 20, 4},
        {"8-element loop after a prologue", 5, 20, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        std::vector<float> divisor, dividend;
        ordinaryRow(c.len, divisor, dividend);
        ASSERT_EQ(divide(divisor, dividend, c.dstOffset).result, 0);
        for (uint32_t zero : {0x00000000u, 0x80000000u}) {
            for (float n : {5.0f, -5.0f}) {
                std::vector<float> d = divisor, nv = dividend;
                d[size_t(c.zeroAt)] = floatOf(zero);
                nv[size_t(c.zeroAt)] = n;
                const Outcome out = divide(d, nv, c.dstOffset);
                EXPECT_EQ(out.result, 1);
                for (int i = 0; i < c.len; ++i) {
                    const std::string want = i == c.zeroAt
                                                 ? (n > 0 ? "0x7F800000" : "0xFF800000")
                                                 : hexOf(lane(d[size_t(i)], nv[size_t(i)]));
                    EXPECT_EQ(hexOf(out.quotients[size_t(i)]), want)
                        << "element " << i << ": " << n << " / " << hex32(zero);
                }
            }
        }
    }
}

// Where in a row a case is put: a row of one, an iteration of 16 at a
// 32-byte boundary, the 8-element loop of a destination at an odd address.
struct Spot {
    const char* what;
    size_t dstOffset;
    int len, at;
};
const Spot kSpots[] = {
    {"row of one", 0, 1, 0}, {"iteration of 16", 0, 16, 11}, {"8-element loop", 1, 8, 3}};

// One special element placed in each spot of an ordinary row.
struct SpotCase {
    uint32_t dividend, divisor, quotient;
    int32_t result;
};
void checkAtEverySpot(const std::vector<SpotCase>& cases) {
    for (const Spot& s : kSpots) {
        SCOPED_TRACE(s.what);
        for (const SpotCase& c : cases) {
            std::vector<float> divisor, dividend;
            ordinaryRow(s.len, divisor, dividend);
            divisor[size_t(s.at)] = floatOf(c.divisor);
            dividend[size_t(s.at)] = floatOf(c.dividend);
            const Outcome out = divide(divisor, dividend, s.dstOffset);
            EXPECT_EQ(out.result, c.result);
            EXPECT_EQ(hexOf(out.quotients[size_t(s.at)]), hex32(c.quotient))
                << hex32(c.dividend) << " / " << hex32(c.divisor);
        }
    }
}

TEST(DivRowRcpWide, ZeroDivisorResultComesFromTheDividendAlone) {
    SKIP_UNLESS_AVX();
    checkAtEverySpot({
        {0x00000000, 0x00000000, 0x7FBFFFFF, 1},  // 0 / 0
        {0x80000000, 0x00000000, 0x7FBFFFFF, 1},  // -0 / 0
        {0x00000000, 0x80000000, 0x7FBFFFFF, 1},  // 0 / -0
        {0x7FC00000, 0x00000000, 0x7FBFFFFF, 1},  // NaN / 0
        {0xFFC00000, 0x80000000, 0x7FBFFFFF, 1},  // the default NaN / -0
        {0x7F812345, 0x00000000, 0x7FBFFFFF, 1},  // a signalling NaN / 0
        {0x7F800000, 0x00000000, 0x7F800000, 1},  // +inf / 0
        {0xFF800000, 0x00000000, 0xFF800000, 1},  // -inf / 0
        {0xFF800000, 0x80000000, 0xFF800000, 1},  // -inf / -0
        {0x40A00000, 0x80000000, 0x7F800000, 1},  // 5 / -0
        {0xC0A00000, 0x80000000, 0xFF800000, 1},  // -5 / -0
        {0x00000001, 0x00000000, 0x7F800000, 1},  // a denormal / 0
        {0x80000001, 0x80000000, 0xFF800000, 1},  // a negative denormal / -0
        {0x7F7FFFFF, 0x00000000, 0x7F800000, 1},  // the largest finite / 0
    });
}

// Values the formula gives whatever the reciprocal, alone in their vector,
// beside a zero lane in the same vector, and beside one in the other chain
// of the iteration: the quotient is the same each time, only the result
// changes.
TEST(DivRowRcpWide, SpecialOperandsThroughTheFormula) {
    SKIP_UNLESS_AVX();
    QVX_SKIP_UNLESS_PUBLISHED_ARITHMETIC();
    struct Case {
        uint32_t dividend, divisor, quotient;
    };
    const Case cases[] = {
        {0x40400000, 0x7FA00001, 0x7FE00001},  // 3 / NaN: the divisor's NaN, quieted
        {0x7F812345, 0x7FA00001, 0x7FE00001},  // NaN / NaN: still the divisor's
        {0x7F812345, 0x40A00000, 0x7FC12345},  // NaN / 5: the dividend's NaN, quieted
        {0x3F800000, 0x7F800000, 0xFFC00000},  // 1 / +inf
        {0x3F800000, 0xFF800000, 0xFFC00000},  // 1 / -inf
        {0x3F800000, 0x00000001, 0xFFC00000},  // 1 / a denormal
        {0x00000000, 0x00000001, 0xFFC00000},  // 0 / a denormal
        {0x7F000000, 0x7F000000, 0x00000000},  // 2^127 / 2^127
        {0x3F800000, 0xFF000000, 0x80000000},  // 1 / -2^127
        {0x00000000, 0x40A00000, 0x00000000},  // +0 / 5
        {0x80000000, 0x40A00000, 0x80000000},  // -0 / 5
        {0x00000000, 0xC0A00000, 0x80000000},  // +0 / -5
    };
    struct Neighbour {
        const char* what;
        int zeroAt;  // -1: none
    };
    const Neighbour neighbours[] = {{"no zero divisor", -1},
                                    {"a zero divisor in the same vector", 2},
                                    {"a zero divisor in the other chain", 13}};
    for (const Neighbour& nb : neighbours) {
        SCOPED_TRACE(nb.what);
        for (const Case& c : cases) {
            std::vector<float> divisor, dividend;
            ordinaryRow(16, divisor, dividend);
            divisor[5] = floatOf(c.divisor);
            dividend[5] = floatOf(c.dividend);
            if (nb.zeroAt >= 0) divisor[size_t(nb.zeroAt)] = 0.0f;
            const Outcome out = divide(divisor, dividend);
            EXPECT_EQ(out.result, nb.zeroAt >= 0 ? 1 : 0);
            EXPECT_EQ(hexOf(out.quotients[5]), hex32(c.quotient))
                << hex32(c.dividend) << " / " << hex32(c.divisor);
        }
    }
}

TEST(DivRowRcpWide, DemoQuotientDependsOnTheReciprocalOnly) {
    SKIP_UNLESS_AVX();
    const float model = lane(204.0f, 12750.0f);
    const uint32_t m = bitsOf(model);
    EXPECT_TRUE(m == 0x4279FFFF || m == 0x427A0000 || m == 0x427A0001) << hex32(m);
    for (const Spot& s : kSpots) {
        SCOPED_TRACE(s.what);
        for (bool withZero : {false, true}) {
            std::vector<float> divisor(size_t(s.len), 3.0f), dividend(size_t(s.len), 1.0f);
            if (withZero && s.len == 1) continue;
            divisor[size_t(s.at)] = 204.0f;
            dividend[size_t(s.at)] = 12750.0f;
            if (withZero) divisor[size_t(s.at == 0 ? s.len - 1 : 0)] = 0.0f;
            const Outcome out = divide(divisor, dividend, s.dstOffset);
            EXPECT_EQ(out.result, withZero ? 1 : 0);
            EXPECT_EQ(hexOf(out.quotients[size_t(s.at)]), hexOf(model));
        }
    }
}

// The model's formula against worked chains with given reciprocals: it
// decides every comparison above, so its order of operations must be right.
TEST(DivRowRcpWideModel, WorkedChainsAndEveryReciprocalWithinTheBound) {
    struct Case {
        uint32_t dividend, r, quotient;
    };
    const Case cases[] = {
        {0x46473800, 0x3BA09800, 0x4279FFFF},  // 12750 / 204: t below 1
        {0x46473800, 0x3BA0A0A1, 0x427A0001},  // the correctly rounded 1/204: t = 1
        {0x46473800, 0x3BA0A000, 0x427A0000},
        {0x7F800000, 0x3BA0A0A1, 0xFFC00000},  // +inf / 204 with t = 1
        {0x7F800000, 0x3BA09800, 0x7F800000},  // +inf / 204 with t below 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(hexOf(wideFormula(204.0f, floatOf(c.dividend), floatOf(c.r))), hex32(c.quotient))
            << hex32(c.dividend) << " with r = " << hex32(c.r);

    // Relative error at most 1.5 * 2^-12: one of three quotients.
    const double bound = 1.5 / 4096.0;
    const uint32_t lo = bitsOf(float((1.0 - bound) / 204.0));
    const uint32_t hi = bitsOf(float((1.0 + bound) / 204.0));
    for (uint32_t r = lo - 1; r <= hi + 1; ++r) {  // the ends rounded either way
        if (std::abs(double(floatOf(r)) * 204.0 - 1.0) > bound) continue;
        const uint32_t q = bitsOf(wideFormula(204.0f, 12750.0f, floatOf(r)));
        ASSERT_TRUE(q == 0x4279FFFF || q == 0x427A0000 || q == 0x427A0001)
            << "r = " << hex32(r) << " gives " << hex32(q);
    }
}

// Zero lanes run the formula on 1.0, so they raise nothing of their own
// (on the zero itself, d * r would be 0 * inf); the kernel neither clears
// nor sets flags otherwise and leaves the control bits alone.
TEST(DivRowRcpWide, ZeroLanesRaiseNoFlagAndFlagsStayAsRaised) {
    SKIP_UNLESS_AVX();
    std::vector<float> divisor, dividend;
    ordinaryRow(24, divisor, dividend);
    const int zeros[] = {1, 9, 18, 23};  // partial, both chains, vector of 8
    for (int z : zeros) divisor[size_t(z)] = z % 2 ? 0.0f : -0.0f;
    dividend[9] = 0.0f;
    dividend[18] = floatOf(0x7FC00000);
    for (size_t dstOffset : {size_t(4), size_t(1)}) {
        SCOPED_TRACE("destination " + std::to_string(dstOffset) + " bytes past 32");
        unsigned after;
        {
            ScopedMxcsr scoped(kDefaultMode);
            ASSERT_EQ(divide(divisor, dividend, dstOffset).result, 1);
            after = _mm_getcsr();
        }
        EXPECT_EQ(after & (kInvalid | kDivideByZero), 0u) << "MXCSR " << hex32(after);
        {
            ScopedMxcsr scoped(kDefaultMode | kRoundUp | kFlags);
            divide(divisor, dividend, dstOffset);
            after = _mm_getcsr();
        }
        EXPECT_EQ(hex32(after), hex32(kDefaultMode | kRoundUp | kFlags));
    }
}

// Under denormals-are-zero a denormal divisor is a zero lane; the dividend
// is still classified by its pattern, so a denormal one is not a zero.
TEST(DivRowRcpWide, DenormalsAreZeroMakesDenormalDivisorsZeroLanes) {
    SKIP_UNLESS_AVX();
    ScopedMxcsr scoped(kDefaultMode | kDaz);
    checkAtEverySpot({
        {0x40A00000, 0x00000001, 0x7F800000, 1},                               // 5 / denormal
        {0xC0A00000, 0x807FFFFF, 0xFF800000, 1},                               // -5 / -denormal
        {0x00000001, 0x00000000, 0x7F800000, 1},                               // denormal / 0
        {0x00000000, 0x00000001, 0x7FBFFFFF, 1},                               // 0 / denormal
        {0x40A00000, 0x00800000, bitsOf(lane(floatOf(0x00800000), 5.0f)), 0},  // a normal divisor
    });
}

// The upper halves of all vector registers (sixteen, or eight in 32-bit
// mode), straight after a call: the code between the call and this runs
// legacy SSE only, which leaves them as they are.
bool upperHalvesClear() {
#if defined(__x86_64__)
    alignas(32) unsigned char regs[16][32];
#else
    alignas(32) unsigned char regs[8][32];
#endif
    __asm__ volatile(
        "vmovups %%ymm0, 0(%0)\n\tvmovups %%ymm1, 32(%0)\n\t"
        "vmovups %%ymm2, 64(%0)\n\tvmovups %%ymm3, 96(%0)\n\t"
        "vmovups %%ymm4, 128(%0)\n\tvmovups %%ymm5, 160(%0)\n\t"
        "vmovups %%ymm6, 192(%0)\n\tvmovups %%ymm7, 224(%0)"
#if defined(__x86_64__)
        "\n\tvmovups %%ymm8, 256(%0)\n\tvmovups %%ymm9, 288(%0)\n\t"
        "vmovups %%ymm10, 320(%0)\n\tvmovups %%ymm11, 352(%0)\n\t"
        "vmovups %%ymm12, 384(%0)\n\tvmovups %%ymm13, 416(%0)\n\t"
        "vmovups %%ymm14, 448(%0)\n\tvmovups %%ymm15, 480(%0)"
#endif
        :
        : "r"(regs)
        : "memory");
    for (const auto& r : regs)
        for (int b = 16; b < 32; ++b)
            if (r[b] != 0) return false;
    return true;
}

TEST(DivRowRcpWide, ReturnsWithUpperHalvesCleared) {
    SKIP_UNLESS_AVX();
    alignas(64) float divisor[48], dividend[48], dst[48];
    for (int i = 0; i < 48; ++i) divisor[i] = 3.0f + float(i), dividend[i] = 1.0f;
    divisor[20] = 0.0f;
    unsigned char* const q = reinterpret_cast<unsigned char*>(dst);
    for (size_t dstOffset : {size_t(0), size_t(4), size_t(1)})
        for (int len = 1; len <= 33; ++len) {
            qvx::divRowRcpWide(divisor, dividend, reinterpret_cast<float*>(q + dstOffset), len);
            const bool clear = upperHalvesClear();
            EXPECT_TRUE(clear) << "len " << len << ", destination " << dstOffset
                               << " bytes past 64";
        }
}

}  // namespace
