// SSE's arithmetic in software against the instructions themselves, under
// every rounding mode with and without denormals-are-zero and
// flush-to-zero: special values pairwise, and random operands aimed at
// results near the smallest normal, where flushing is decided.
#include "replay/soft_sse.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#include <xmmintrin.h>

#include "tests/replay/replay_support.h"
#include "tests/support/bits.h"
#include "tests/support/scoped_mxcsr.h"

namespace {

using namespace qvxtest;
namespace soft = qvx::replay::soft;

// The hardware's result, operand a first.
template <int K>
uint32_t hardware(uint32_t a, uint32_t b, uint32_t mxcsr) {
    ScopedMxcsr csr(mxcsr);
    __m128 x = _mm_castsi128_ps(_mm_cvtsi32_si128(int(a)));
    const __m128 y = _mm_castsi128_ps(_mm_cvtsi32_si128(int(b)));
    if constexpr (K == 0) __asm__ volatile("addss %1, %0" : "+x"(x) : "x"(y));
    if constexpr (K == 1) __asm__ volatile("subss %1, %0" : "+x"(x) : "x"(y));
    if constexpr (K == 2) __asm__ volatile("mulss %1, %0" : "+x"(x) : "x"(y));
    if constexpr (K == 3) __asm__ volatile("divss %1, %0" : "+x"(x) : "x"(y));
    if constexpr (K == 4) __asm__ volatile("minss %1, %0" : "+x"(x) : "x"(y));
    if constexpr (K == 5) __asm__ volatile("maxss %1, %0" : "+x"(x) : "x"(y));
    if constexpr (K == 6) __asm__ volatile("cmpeqss %1, %0" : "+x"(x) : "x"(y));
    if constexpr (K == 7) __asm__ volatile("cmpltss %1, %0" : "+x"(x) : "x"(y));
    if constexpr (K == 8) __asm__ volatile("cmpless %1, %0" : "+x"(x) : "x"(y));
    if constexpr (K == 9) __asm__ volatile("cmpneqss %1, %0" : "+x"(x) : "x"(y));
    if constexpr (K == 10) __asm__ volatile("cmpunordss %1, %0" : "+x"(x) : "x"(y));
    return uint32_t(_mm_cvtsi128_si32(_mm_castps_si128(x)));
}

uint32_t software(int k, uint32_t a, uint32_t b, uint32_t mxcsr) {
    const soft::Csr c = soft::csrOf(mxcsr);
    const soft::Run run(c);
    switch (k) {
        case 0:
            return soft::add(a, b, c);
        case 1:
            return soft::sub(a, b, c);
        case 2:
            return soft::mul(a, b, c);
        case 3:
            return soft::div(a, b, c);
        case 4:
            return soft::min(a, b, c);
        case 5:
            return soft::max(a, b, c);
        case 6:
            return soft::cmpEq(a, b, c);
        case 7:
            return soft::cmpLt(a, b, c);
        case 8:
            return soft::cmpLe(a, b, c);
        case 9:
            return soft::cmpNeq(a, b, c);
        default:
            return soft::cmpUnord(a, b);
    }
}

const char* const kOpNames[] = {"add",   "sub",   "mul",   "div",    "min",     "max",
                                "cmpeq", "cmplt", "cmple", "cmpneq", "cmpunord"};
constexpr int kOps = 11;

uint32_t hardwareOp(int k, uint32_t a, uint32_t b, uint32_t m) {
    switch (k) {
        case 0:
            return hardware<0>(a, b, m);
        case 1:
            return hardware<1>(a, b, m);
        case 2:
            return hardware<2>(a, b, m);
        case 3:
            return hardware<3>(a, b, m);
        case 4:
            return hardware<4>(a, b, m);
        case 5:
            return hardware<5>(a, b, m);
        case 6:
            return hardware<6>(a, b, m);
        case 7:
            return hardware<7>(a, b, m);
        case 8:
            return hardware<8>(a, b, m);
        case 9:
            return hardware<9>(a, b, m);
        default:
            return hardware<10>(a, b, m);
    }
}

// Every rounding mode, each alone and with DAZ, FTZ and both.
std::vector<uint32_t> everyMxcsr() {
    std::vector<uint32_t> out;
    for (uint32_t rc = 0; rc < 4; ++rc)
        for (uint32_t flush : {0x0u, 0x40u, 0x8000u, 0x8040u})
            out.push_back(0x1F80u | rc << 13 | flush);
    return out;
}

const uint32_t kSpecial[] = {
    0x00000000, 0x80000000, 0x00000001, 0x80000001, 0x007FFFFF, 0x807FFFFF, 0x00400000,
    0x00800000, 0x80800000, 0x00800001, 0x3F800000, 0xBF800000, 0x3FC00000, 0x40000000,
    0x3F000000, 0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000,
    0x7FC00001, 0x7FC00002, 0xFFC12345, 0x7F800001, 0xFF812345, 0x7FBFFFFF, 0x1F800000,
    0x1F7FFFFF, 0x20000000, 0x5F800000, 0x3F7FFFFF, 0x3F800001, 0x34000000, 0x33FFFFFF,
};

// Only the hardware is ground truth: an emulator picks between two NaNs
// by a rule of its own, its min and max return a denormal operand under
// DAZ where the hardware returns the zero it reads, and under FTZ it
// flushes a result that rounds up to 2^-126 (tiny before rounding, not
// after, as the hardware detects it).
bool emulatorIsGroundTruth(int k, uint32_t a, uint32_t b, uint32_t m, uint32_t expected) {
    if (isNanBits(a) && isNanBits(b)) return false;
    if ((k == 4 || k == 5) && (m & 0x40u) != 0) return false;
    return !((m & 0x8000u) != 0 && k < 4 && (expected & 0x7FFFFFFFu) == 0x00800000u);
}

void expectSame(int k, uint32_t a, uint32_t b, uint32_t m, int& failures) {
    const uint32_t want = hardwareOp(k, a, b, m), got = software(k, a, b, m);
    if (emulated() && !emulatorIsGroundTruth(k, a, b, m, got)) return;
    if (want == got || failures > 20) return;
    ++failures;
    ADD_FAILURE() << kOpNames[k] << "(" << hex32(a) << ", " << hex32(b) << ") MXCSR " << hex32(m)
                  << ": hardware " << hex32(want) << ", software " << hex32(got);
}

TEST(SoftSse, SpecialValuesPairwiseUnderEveryMxcsr) {
    int failures = 0;
    for (const uint32_t m : everyMxcsr())
        for (int k = 0; k < kOps; ++k)
            for (const uint32_t a : kSpecial)
                for (const uint32_t b : kSpecial) expectSame(k, a, b, m, failures);
}

// Operands whose sums, products and quotients land around 2^-126 (and in
// the denormal range), plus plain random patterns.
TEST(SoftSse, ResultsNearTheSmallestNormalUnderEveryMxcsr) {
    std::mt19937 gen(31);
    const auto pattern = [&](int exponentLow, int exponentHigh) {
        std::uniform_int_distribution<int> e(exponentLow, exponentHigh);
        const uint32_t sign = gen() & 0x80000000u;
        return sign | uint32_t(e(gen)) << 23 | (gen() & 0x007FFFFFu);
    };
    int failures = 0;
    for (const uint32_t m : everyMxcsr())
        for (int i = 0; i < 4000; ++i) {
            expectSame(2, pattern(62, 66), pattern(62, 66), m, failures);  // products near 2^-126
            expectSame(3, pattern(0, 3), pattern(125, 129), m, failures);  // quotients near it
            expectSame(0, pattern(0, 2), pattern(0, 2), m, failures);      // sums of near-tiny
            expectSame(1, pattern(1, 1), pattern(1, 1), m, failures);      // differences
            const uint32_t a = uint32_t(gen()), b = uint32_t(gen());
            for (int k = 0; k < kOps; ++k) expectSame(k, a, b, m, failures);
        }
}

}  // namespace
