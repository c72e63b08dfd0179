// divRowF64 and divRowComplexF64: bit for bit against their scalar models
// over lengths, placements and special values, and the worked cases that
// show which way each element takes.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include <qvx/kernels_f64_s32.h>

#include "core/host_arch.h"
#include "tests/models/f64_int_model.h"
#include "tests/support/bits.h"
#include "tests/support/runnable.h"
#include "tests/support/typed_row_sweep.h"
#if QVX_HOST_X86
#include <emmintrin.h>
#endif

namespace {

using namespace qvxtest;

// The kernels need SSE2: on a processor without it every test here skips.
class NeedsSse2 : public ::testing::Environment {
    void SetUp() override { QVX_SKIP_UNLESS_HOST_RUNS(qvxFeatSse2, "double-precision division"); }
};
const auto* const kNeedsSse2 = ::testing::AddGlobalTestEnvironment(new NeedsSse2);
using RealKernel = TypedRowKernel<double, double, double>;
using ComplexKernel = TypedRowKernel<QvxComplexF64, QvxComplexF64, QvxComplexF64>;

constexpr uint64_t kDefaultNan = 0xFFF8000000000000ull;

// Ordinary values with zeros, specials and extreme exponents mixed in, so
// that blocks pass and fail the product test in about equal numbers.
class F64Values {
public:
    explicit F64Values(uint32_t seed) : rng_(seed) {}
    double ordinary(int spread = 40) {
        std::uniform_int_distribution<uint64_t> mant(0, (1ull << 52) - 1), sign(0, 1);
        std::uniform_int_distribution<int> expo(1023 - spread, 1023 + spread);
        return doubleOf((sign(rng_) << 63) | (uint64_t(expo(rng_)) << 52) | mant(rng_));
    }
    double special() {
        static const uint64_t kSpecials[] = {
            0x0000000000000000, 0x8000000000000000,                      // signed zeros
            0x7FF0000000000000, 0xFFF0000000000000,                      // infinities
            0x7FF8000000000000, 0xFFF8000000000000, 0x7FF0000000000001,  // NaNs, one signalling
            0xFFF4000000000ABC, 0x7FFFFFFFFFFFFFFF,                      // ...with payloads
            0x0000000000000001, 0x800FFFFFFFFFFFFF,                      // subnormals
            0x0010000000000000, 0x7FEFFFFFFFFFFFFF,                      // normal range limits
        };
        return doubleOf(kSpecials[pick(sizeof kSpecials / sizeof kSpecials[0])]);
    }
    double divisor() {
        switch (pick(40)) {
            case 0:
                return 0.0;
            case 1:
                return special();
            case 2:
            case 3:
                return ordinary(400);  // products overflow or underflow
            default:
                return ordinary();
        }
    }
    double dividend() { return pick(10) == 0 ? special() : ordinary(); }

private:
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    std::mt19937 rng_;
};

// Whether an addition of two NaNs returns the first one, quieted, as SSE2
// does; some emulators choose by significand instead, and the models follow
// the processor manuals. The one function of this file built for SSE2 (the
// 32-bit build compiles the rest for SSE, so that no shared code of it is).
#if QVX_HOST_X86
__attribute__((target("sse2"))) bool firstNanWins() {
    __m128d a = _mm_set_sd(doubleOf(0x7FF8000000000001)),
            b = _mm_set_sd(doubleOf(0x7FFFFFFFFFFFFFFF));
    __asm__("addsd %1, %0" : "+x"(a) : "x"(b));
    return bitsOf(_mm_cvtsd_f64(a)) == 0x7FF8000000000001;
}
#else
// The portable kernels keep SSE2's rule in software.
bool firstNanWins() { return true; }
#endif

TEST(DivRowF64, MatchesModelOverLengthsPlacementsAndSpecialValues) {
    F64Values values(7);
    const RealKernel::Fill fill = [&](std::vector<double>& d, std::vector<double>& n) {
        for (size_t i = 0; i < d.size(); ++i) d[i] = values.divisor(), n[i] = values.dividend();
    };
    sweepTypedRow<double, double, double>(divRowF64, qvxmodel::divRowF64Model, fill,
                                          TypedSweepOptions{});
}

TEST(DivRowComplexF64, MatchesModelOverLengthsPlacementsAndSpecialValues) {
    F64Values values(11);
    // Where two NaNs could meet, the processor's choice between them shows;
    // without the first-operand rule, dividends stay finite, so that every
    // NaN that arises is the default one.
    const bool nanDividends = firstNanWins();
    if (!nanDividends)
        std::printf(
            "this processor does not return the first of two NaNs: finite dividends only\n");
    const ComplexKernel::Fill fill = [&](std::vector<QvxComplexF64>& d,
                                         std::vector<QvxComplexF64>& n) {
        for (size_t i = 0; i < d.size(); ++i) {
            d[i] = {values.divisor(), values.divisor()};
            n[i] = {values.dividend(), values.dividend()};
            if (!nanDividends && !std::isfinite(n[i].re)) n[i].re = 1.0;
            if (!nanDividends && !std::isfinite(n[i].im)) n[i].im = 1.0;
        }
    };
    TypedSweepOptions o;
    o.maxLen = 21;
    sweepTypedRow<QvxComplexF64, QvxComplexF64, QvxComplexF64>(
        divRowComplexF64, qvxmodel::divRowComplexF64Model, fill, o);
}

std::vector<double> divideReal(const std::vector<double>& d, const std::vector<double>& n,
                               int32_t& result) {
    std::vector<double> q(d.size());
    result = divRowF64(d.data(), n.data(), q.data(), int32_t(d.size()));
    return q;
}

// The second group's product (1680) is not a power of two, so its shared
// reciprocal shows: each quotient is one unit in the last place high.
TEST(DivRowF64, SharedReciprocalOfSmallIntegers) {
    const std::vector<double> d{1, 2, 3, 4, 5, 6, 7, 8}, ones(8, 1.0);
    int32_t result = -1;
    const std::vector<double> q = divideReal(d, ones, result);
    EXPECT_EQ(result, 0);
    const uint64_t want[8] = {0x3FF0000000000000, 0x3FE0000000000000, 0x3FD5555555555555,
                              0x3FD0000000000000, 0x3FC999999999999B, 0x3FC5555555555556,
                              0x3FC2492492492493, 0x3FC0000000000001};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(show(q[size_t(k)]), hex64(want[k])) << "1 / " << d[size_t(k)];
    EXPECT_EQ(q[7], 0.12500000000000003);
}

// Element 4 (divisor 5, dividend 1) tells the way: 0x3FC999999999999B from
// the shared reciprocal, 0x3FC999999999999A from true division.
TEST(DivRowF64, RowPiecesDecideTheWay) {
    struct Case {
        const char* what;
        std::vector<double> divisor;
        bool shared;
    };
    const Case cases[] = {
        {"len 7: no block", {1, 2, 3, 4, 5, 6, 7}, false},
        {"len 9: one block, then one element", {1, 2, 3, 4, 5, 6, 7, 8, 5}, true},
        {"second block", {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t result = -1;
        const std::vector<double> q =
            divideReal(c.divisor, std::vector<double>(c.divisor.size(), 1.0), result);
        EXPECT_EQ(result, 0);
        const size_t at = c.divisor.size() == 16 ? 12 : 4;
        EXPECT_EQ(show(q[at]), hex64(c.shared ? 0x3FC999999999999B : 0x3FC999999999999A));
        if (c.divisor.size() == 9) {
            EXPECT_EQ(show(q[8]), hex64(0x3FC999999999999A)) << "the last element";
        }
    }
}

// The first group's product sits at the edges of the normal range; the
// second group (5, 6, 7, 8) shows whether the block passed.
TEST(DivRowF64, BlockTestAcceptsExactlyFiniteNormalProducts) {
    struct Case {
        const char* what;
        double a, b;
        bool passes;
    };
    const double minNormal = DBL_MIN;
    const Case cases[] = {
        {"smallest normal", minNormal, 1.0, true},
        {"negative smallest normal", -minNormal, 1.0, true},
        {"subnormal", minNormal, 0.5, false},
        {"largest finite", DBL_MAX, 1.0, true},
        {"negative largest finite", DBL_MAX, -1.0, true},
        {"overflow to infinity", DBL_MAX, 2.0, false},
        {"infinite divisor", INFINITY, 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> d{c.a, c.b, 1, 1, 5, 6, 7, 8};
        int32_t result = -1;
        const std::vector<double> q = divideReal(d, std::vector<double>(8, 1.0), result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(show(q[4]), hex64(c.passes ? 0x3FC999999999999B : 0x3FC999999999999A));
    }
}

TEST(DivRowF64, ProductsOutOfRangeSendTheBlockToTrueDivision) {
    for (const double divisor : {1e100, 1e-100}) {
        SCOPED_TRACE(divisor);
        std::vector<double> d(8, divisor), n(8);
        for (int k = 0; k < 8; ++k) n[size_t(k)] = divisor * (k + 1.5);
        int32_t result = -1;
        const std::vector<double> q = divideReal(d, n, result);
        EXPECT_EQ(result, 0);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(show(q[size_t(k)]), show(n[size_t(k)] / divisor)) << k;
    }
}

TEST(DivRowF64, ZeroAndNanDivisorsGiveFixedValues) {
    struct Case {
        uint64_t divisor, dividend, quotient;
    };
    const Case cases[] = {
        {0x0000000000000000, bitsOf(5.0), 0x7FF0000000000000},
        {0x0000000000000000, bitsOf(-5.0), 0xFFF0000000000000},
        {0x0000000000000000, 0x0000000000000000, kDefaultNan},
        {0x0000000000000000, 0x8000000000000000, kDefaultNan},
        {0x0000000000000000, 0x7FF4000000000001, kDefaultNan},
        {0x8000000000000000, bitsOf(5.0), 0x7FF0000000000000},  // the divisor's sign is not used
        {0x8000000000000000, bitsOf(-5.0), 0xFFF0000000000000},
        {0x8000000000000000, 0x0000000000000000, kDefaultNan},
        {0x7FF8000000000123, bitsOf(5.0), kDefaultNan},
        {0x7FF0000000000001, 0xFFF8000000000456, kDefaultNan},
    };
    // In a block (element 2, every other element then divided truly) and
    // as the last element of a row of 9.
    for (const size_t at : {size_t(2), size_t(8)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("element " + std::to_string(at) + ": " + hex64(c.dividend) + " / " +
                         hex64(c.divisor));
            std::vector<double> d{1, 2, 3, 4, 5, 6, 7, 8, 5}, n(9, 1.0);
            d[at] = doubleOf(c.divisor);
            n[at] = doubleOf(c.dividend);
            int32_t result = -1;
            const std::vector<double> q = divideReal(d, n, result);
            EXPECT_EQ(result, 1);
            EXPECT_EQ(show(q[at]), hex64(c.quotient));
            if (at == 2) {
                EXPECT_EQ(show(q[4]), hex64(0x3FC999999999999A)) << "the rest of the block";
            }
        }
    }
}

// How far the shared reciprocal takes quotients from correctly rounded
// ones over random normal blocks: recorded, bounded only loosely.
TEST(DivRowF64, SharedReciprocalErrorInUnitsInTheLastPlace) {
    F64Values values(3);
    const int blocks = 20000;
    std::vector<double> d(8 * blocks), n(8 * blocks), q(8 * blocks);
    for (size_t i = 0; i < d.size(); ++i) d[i] = values.ordinary(), n[i] = values.ordinary();
    ASSERT_EQ(divRowF64(d.data(), n.data(), q.data(), int32_t(d.size())), 0);
    int64_t maxUlp = 0;
    double sumUlp = 0;
    for (size_t i = 0; i < d.size(); ++i) {
        const double exact = qvxmodel::divF64(n[i], d[i]);
        ASSERT_EQ(std::signbit(q[i]), std::signbit(exact));
        const int64_t ulp = std::llabs(int64_t(bitsOf(q[i])) - int64_t(bitsOf(exact)));
        maxUlp = std::max(maxUlp, ulp);
        sumUlp += double(ulp);
    }
    std::printf("divRowF64 shared reciprocal over %d random blocks: max %lld ulp, mean %.3f ulp\n",
                blocks, static_cast<long long>(maxUlp), sumUlp / double(d.size()));
    RecordProperty("max_ulp", int(maxUlp));
    EXPECT_LT(maxUlp, 64);
}

std::vector<QvxComplexF64> divideComplex(const std::vector<QvxComplexF64>& d,
                                         const std::vector<QvxComplexF64>& n, int32_t& result) {
    std::vector<QvxComplexF64> q(d.size());
    result = divRowComplexF64(d.data(), n.data(), q.data(), int32_t(d.size()));
    return q;
}

TEST(DivRowComplexF64, BlockOfSmallDivisors) {
    const std::vector<QvxComplexF64> d{{1, 1}, {2, 0}, {0, 2}, {3, 4}};
    const std::vector<QvxComplexF64> ones(4, QvxComplexF64{1, 0});
    int32_t result = -1;
    const std::vector<QvxComplexF64> q = divideComplex(d, ones, result);
    EXPECT_EQ(result, 0);
    const QvxComplexF64 want[4] = {{0.5, -0.5}, {0.5, 0}, {0, -0.5}, {0.12, -0.16}};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(show(q[size_t(k)]), show(want[k])) << "element " << k;
}

TEST(DivRowComplexF64, ZeroAndNanNormsGiveTheDefaultNan) {
    struct Case {
        const char* what;
        QvxComplexF64 divisor;
        int32_t result;
    };
    const Case cases[] = {
        {"0 + 0i", {0, 0}, 1},
        {"-0 - 0i", {-0.0, -0.0}, 1},
        {"norm rounds to zero", {1e-200, 0}, 1},
        {"NaN real part", {doubleOf(0x7FF8000000000001), 1}, 0},
        {"NaN imaginary part", {1, doubleOf(0xFFF0000000000002)}, 0},
    };
    for (const size_t at : {size_t(1), size_t(4)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at element " + std::to_string(at));
            std::vector<QvxComplexF64> d{{1, 1}, {2, 0}, {0, 2}, {3, 4}, {1, 0}};
            const std::vector<QvxComplexF64> n(5, QvxComplexF64{7, 3});
            d[at] = c.divisor;
            int32_t result = -1;
            const std::vector<QvxComplexF64> q = divideComplex(d, n, result);
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(show(q[at]),
                      show(QvxComplexF64{doubleOf(kDefaultNan), doubleOf(kDefaultNan)}));
        }
    }
}

// With NaNs in both parts of a dividend, the imaginary part's NaN reaches
// both parts of the quotient: it is the first operand of the real
// numerator's addition.
TEST(DivRowComplexF64, NanOperandOrderOfTheNumerators) {
    if (!firstNanWins()) GTEST_SKIP() << "this processor does not return the first of two NaNs";
    // The real part's NaN has the larger significand, so choosing by
    // significand would not hide a swap.
    const QvxComplexF64 nanDividend{doubleOf(0x7FF8000000000BBB), doubleOf(0xFFF0000000000AAA)};
    const uint64_t want = 0xFFF8000000000AAA;
    for (const size_t len : {size_t(4), size_t(1)}) {
        SCOPED_TRACE("len " + std::to_string(len));
        std::vector<QvxComplexF64> d(len, QvxComplexF64{3, 4}), n(len, QvxComplexF64{1, 2});
        n[0] = nanDividend;
        int32_t result = -1;
        const std::vector<QvxComplexF64> q = divideComplex(d, n, result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(show(q[0]), hex64(want) + " + " + hex64(want) + "i");
    }
}

// A divisor whose quotient by the shared reciprocal differs from the single
// one, next to a partner: element 0 takes the block's way, element 4 of a
// row of 5 the single way.
TEST(DivRowComplexF64, LastElementOfARowOfFiveIsDividedAlone) {
    const QvxComplexF64 n{1, 0};
    QvxComplexF64 tell{}, partner{3, 1};
    bool found = false;
    for (int k = 1; k < 1000 && !found; ++k) {
        tell = {1.0 + k / 1024.0, 0.25};
        const double s0 = qvxmodel::normOf(tell), s1 = qvxmodel::normOf(partner);
        const double shared = qvxmodel::mulF64(s1, qvxmodel::divF64(1.0, qvxmodel::mulF64(s0, s1)));
        int32_t flag = 0;
        found = !sameBits(qvxmodel::complexQuotient(tell, n, shared),
                          qvxmodel::divideOneComplex(tell, n, flag));
    }
    ASSERT_TRUE(found);
    const std::vector<QvxComplexF64> d{tell, partner, {1, 0}, {1, 0}, tell};
    int32_t result = -1;
    const std::vector<QvxComplexF64> q = divideComplex(d, std::vector<QvxComplexF64>(5, n), result);
    EXPECT_EQ(result, 0);
    int32_t flag = 0;
    EXPECT_EQ(show(q[4]), show(qvxmodel::divideOneComplex(tell, n, flag)));
    EXPECT_FALSE(sameBits(q[0], q[4]));
}

}  // namespace
