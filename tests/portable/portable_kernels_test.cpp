// The double and integer kernels in standard C++ against the SSE2 ones:
// the same bits and result over lengths, destination offsets, special
// values, scale factors and every rounding mode.
#include "div/portable_kernels.h"

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include <qvx/kernels_f64_s32.h>

#include "tests/replay/replay_support.h"
#include "tests/support/bits.h"
#include "tests/support/runnable.h"
#include "tests/support/scoped_mxcsr.h"

namespace {

using namespace qvxtest;

// ScopedRounding maps each of these to an MXCSR field and a C mode, so a mode added here needs an
// entry in kModes too.
const Rounding kRoundings[] = {Rounding::Nearest, Rounding::Down, Rounding::Up,
                               Rounding::TowardZero};

// The rounding mode in MXCSR (the SSE2 kernels) and in the C environment
// (the portable ones: on 32-bit x86 the C library rounds with the x87).
class ScopedRounding {
public:
    // saved_ is declared before csr_, so the C mode is read before either setting changes.
    explicit ScopedRounding(Rounding r)
        : saved_(std::fegetround()), csr_(mxcsrRounding(r), kMxcsrRoundingMask) {
        // Indexed by the enumerator's value, so the order must be that of Rounding; otherwise the
        // two sides would run under different modes.
        static const int kModes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
        std::fesetround(kModes[int(r)]);
    }
    ~ScopedRounding() { std::fesetround(saved_); }
    ScopedRounding(const ScopedRounding&) = delete;
    ScopedRounding& operator=(const ScopedRounding&) = delete;

private:
    int saved_;
    ScopedMxcsr csr_;
};

// One draw in five takes one of the 14 listed patterns, zeros, a subnormal, infinities and NaNs
// among them; the index's 14 must follow the table's length.
double specialOrRandom(std::mt19937_64& gen) {
    static const uint64_t special[] = {0x0000000000000000, 0x8000000000000000, 0x0000000000000001,
                                       0x7FF0000000000000, 0xFFF0000000000000, 0x7FF8000000000001,
                                       0xFFF8000000000123, 0x7FF0000000000001, 0x3FF0000000000000,
                                       0x7FEFFFFFFFFFFFFF, 0x0010000000000000, 0x54B249AD2594C37D,
                                       0x2B2BFF2EE48E0530, 0xBFF0000000000000};
    if (gen() % 5 == 0) return doubleOf(special[gen() % 14]);
    // The biased exponent runs from 923 to 1122: a remainder of 0 gives 1023 + 0 - 100 = 923
    // (2^-100), one of 199 gives 1122 (2^99). It stays below 2047, so this way yields only normal
    // numbers.
    const uint64_t e = 1023 + gen() % 200 - 100;
    return doubleOf((gen() & 0x800FFFFFFFFFFFFFull) | e << 52);
}

// Bytes tell -0 from 0 and one NaN payload from another, and let identical NaNs match, which == on
// doubles would not.
template <class T>
std::vector<unsigned char> bytesOf(const T* p, size_t n) {
    std::vector<unsigned char> b(n * sizeof(T));
    std::memcpy(b.data(), p, b.size());
    return b;
}

// The portable files are SSE2 code on 32-bit x86.
#define SKIP_WITHOUT_SSE2() QVX_SKIP_UNLESS_HOST_RUNS(qvxFeatSse2, "the SSE2 kernels")

TEST(PortableKernels, DoublesGiveTheSse2KernelsBits) {
    SKIP_WITHOUT_SSE2();
    if (emulated()) GTEST_SKIP() << "an emulator's SSE2 picks NaNs by its own rule";
    std::mt19937_64 gen(3);
    for (const Rounding r : kRoundings)
        for (int32_t len = 1; len <= 40; ++len)
            for (int trial = 0; trial < 4; ++trial) {
                // Room for len complex numbers; the real kernel takes the first len doubles of the
                // same rows.
                std::vector<double> d(2 * static_cast<size_t>(len)), n(d.size()), want(d.size()),
                    got(d.size());
                for (size_t i = 0; i < d.size(); ++i)
                    d[i] = specialOrRandom(gen), n[i] = specialOrRandom(gen);
                // Held until the trial ends, so that both sides of each comparison run under one
                // mode.
                ScopedRounding rounding(r);
                const std::string what = std::string(nameOf(r)) + " len " + std::to_string(len);
                EXPECT_EQ(qvx::portable::divRowF64(d.data(), n.data(), got.data(), len),
                          divRowF64(d.data(), n.data(), want.data(), len))
                    << what;
                // The real kernel is compared over len doubles, the complex one below over all 2 *
                // len.
                ASSERT_EQ(bytesOf(got.data(), size_t(len)), bytesOf(want.data(), size_t(len)))
                    << what;
                const auto* cd = reinterpret_cast<const QvxComplexF64*>(d.data());
                const auto* cn = reinterpret_cast<const QvxComplexF64*>(n.data());
                EXPECT_EQ(
                    qvx::portable::divRowComplexF64(
                        cd, cn, reinterpret_cast<QvxComplexF64*>(got.data()), len),
                    divRowComplexF64(cd, cn, reinterpret_cast<QvxComplexF64*>(want.data()), len))
                    << what;
                ASSERT_EQ(bytesOf(got.data(), d.size()), bytesOf(want.data(), d.size())) << what;
            }
}

TEST(PortableKernels, IntegersGiveTheSse2KernelsBits) {
    SKIP_WITHOUT_SSE2();
    std::mt19937 gen(4);
    // Half the draws are arbitrary; the rest split evenly among the three cases. Case 0 makes zero
    // divisors frequent and lets INT32_MIN meet -1, whose quotient 2^31 does not fit an int32_t.
    const auto value = [&](bool divisor) -> int32_t {
        switch (gen() % 6) {
            case 0:
                return divisor ? int32_t(gen() % 3) - 1 : INT32_MIN;  // 0, -1, 1; the minimum
            case 1:
                return int32_t(gen() % 200) - 100;
            case 2:
                return INT32_MAX - int32_t(gen() % 3);
            default:
                return int32_t(gen());
        }
    };
    for (const Rounding r : kRoundings)
        for (const int32_t scale : {0, 1, 3, -1, -2, -20})
            for (int32_t len = 1; len <= 26; ++len)
                for (size_t offset = 0; offset < 4; ++offset) {
                    // Four spare elements cover the largest offset, 3, and leave at least one
                    // after the row: with len 5 and offset 2 the row is elements 2 to 6 of 9.
                    std::vector<int32_t> d(static_cast<size_t>(len)), n(d.size()),
                        want(d.size() + 4), got(want.size());
                    std::vector<int16_t> d16(d.size()), want16(d.size() + 4), got16(want16.size());
                    for (size_t i = 0; i < d.size(); ++i) {
                        d[i] = value(true), n[i] = value(false);
                        // A quarter are remainders from -2 to 2, since a random 16-bit value is
                        // seldom zero.
                        d16[i] = gen() % 4 == 0 ? int16_t(d[i] % 3) : int16_t(gen());
                    }
                    ScopedRounding rounding(r);
                    const std::string what = std::string(nameOf(r)) + " scale " +
                                             std::to_string(scale) + " len " + std::to_string(len) +
                                             " offset " + std::to_string(offset);
                    // Destinations at the same offset: the kernels cut by its address.
                    EXPECT_EQ(
                        qvx::portable::divRowS32Scaled(d.data(), n.data(), got.data() + offset, len,
                                                       scale) != 0,
                        divRowS32Scaled(d.data(), n.data(), want.data() + offset, len, scale) != 0)
                        << what;
                    // The elements around the row start as zero and are compared too, so a stray
                    // nonzero write by one kernel alone shows.
                    ASSERT_EQ(got, want) << what;
                    // As for the 32-bit kernel above, the return values need only agree on being
                    // zero or not.
                    EXPECT_EQ(qvx::portable::divRowS32ByS16Scaled(
                                  d16.data(), n.data(), got16.data() + offset, len, scale) != 0,
                              divRowS32ByS16Scaled(d16.data(), n.data(), want16.data() + offset,
                                                   len, scale) != 0)
                        << what;
                    ASSERT_EQ(got16, want16) << what;
                }
}

}  // namespace
