#include "tests/support/complex_sweep.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "tests/support/bits.h"
#include "tests/support/guarded_row.h"

namespace qvxtest {
namespace {

struct Arenas {
    GuardedArena divisor, dividend, dst;
};
Arenas& arenas() {
    static Arenas a;
    return a;
}

constexpr uint32_t kSpecialParts[] = {
    0x7F800000, 0xFF800000,              // infinities
    0x7FC00000, 0xFFC00000, 0x7FA00001,  // quiet NaNs and a signalling one
    0xFF812345,                          // a negative signalling NaN
    0x00000001, 0x807FFFFF,              // denormals
    0x20000000, 0xA0000000,              // squares exactly 2^-126
    0x1FFFFFFF, 0x20000001,              // squares just below and above it
    0x5F800000, 0xDF800000,              // 2^64: squares overflow
    0x0DA24260,                          // 1e-30: square underflows to zero
    0x7F7FFFFF,                          // the largest finite
};

QvxComplexF32 cx(float re, float im) { return QvxComplexF32{re, im}; }

}  // namespace

float ComplexValueSource::ordinary() {
    std::uniform_int_distribution<uint32_t> mant(0, 0x7FFFFF), expo(127 - 30, 127 + 30), sign(0, 1);
    return floatOf((sign(rng_) << 31) | (expo(rng_) << 23) | mant(rng_));
}

float ComplexValueSource::special() {
    std::uniform_int_distribution<size_t> pick(0,
                                               sizeof kSpecialParts / sizeof kSpecialParts[0] - 1);
    return floatOf(kSpecialParts[pick(rng_)]);
}

float ComplexValueSource::signedZero() {
    return floatOf(std::uniform_int_distribution<uint32_t>(0, 1)(rng_) << 31);
}

QvxComplexF32 ComplexValueSource::divisor() {
    const int k = std::uniform_int_distribution<int>(0, 31)(rng_);
    const bool first = std::uniform_int_distribution<int>(0, 1)(rng_) == 0;
    if (k <= 1) return cx(signedZero(), signedZero());
    if (k == 2) return cx(floatOf(0x0DA24260), floatOf(0x8DA24260));  // both squares underflow
    if (k == 3) return first ? cx(special(), ordinary()) : cx(ordinary(), special());
    if (k == 4) return first ? cx(special(), signedZero()) : cx(signedZero(), special());
    if (k == 5) return first ? cx(ordinary(), signedZero()) : cx(signedZero(), ordinary());
    return cx(ordinary(), ordinary());
}

QvxComplexF32 ComplexValueSource::dividend() {
    const int k = std::uniform_int_distribution<int>(0, 15)(rng_);
    if (k == 0) return cx(special(), ordinary());
    if (k == 1) return cx(ordinary(), special());
    if (k == 2) return cx(signedZero(), signedZero());
    return cx(ordinary(), ordinary());
}

void checkComplexRow(ComplexRowKernel kernel, const ComplexRowModel& model,
                     const ComplexRow& divisor, const ComplexRow& dividend,
                     const RowLayout& layout) {
    const size_t len = divisor.size();
    const size_t bytes = len * sizeof(QvxComplexF32);
    Arenas& a = arenas();
    unsigned char* d = a.divisor.place(layout.divisor, bytes);
    unsigned char* n = a.dividend.place(layout.dividend, bytes);
    unsigned char* q = layout.inPlace == InPlace::OverDivisor    ? d
                       : layout.inPlace == InPlace::OverDividend ? n
                                                                 : a.dst.place(layout.dst, bytes);
    a.divisor.fillAround(d, bytes);
    a.dividend.fillAround(n, bytes);
    if (layout.inPlace == InPlace::No) a.dst.fillAround(q, bytes);
    std::memcpy(d, divisor.data(), bytes);
    std::memcpy(n, dividend.data(), bytes);

    const RowAddresses at{uintptr_t(d), uintptr_t(n), uintptr_t(q)};
    const ComplexModelResult want = model(divisor, dividend, at);
    const int32_t got =
        kernel(reinterpret_cast<const QvxComplexF32*>(d), reinterpret_cast<const QvxComplexF32*>(n),
               reinterpret_cast<QvxComplexF32*>(q), int32_t(len));

    SCOPED_TRACE("len " + std::to_string(len) + ", " + describe(layout));
    ASSERT_EQ(got, want.result);
    for (size_t i = 0; i < len; ++i) {
        QvxComplexF32 qi;
        std::memcpy(&qi, q + i * sizeof qi, sizeof qi);
        ASSERT_EQ(hexOf(qi.re) + " " + hexOf(qi.im),
                  hexOf(want.quotients[i].re) + " " + hexOf(want.quotients[i].im))
            << "element " << i << ": (" << hexOf(dividend[i].re) << ", " << hexOf(dividend[i].im)
            << ") / (" << hexOf(divisor[i].re) << ", " << hexOf(divisor[i].im) << ")";
    }
    if (layout.inPlace != InPlace::OverDivisor) {
        ASSERT_EQ(0, std::memcmp(d, divisor.data(), bytes)) << "the divisor row changed";
    }
    if (layout.inPlace != InPlace::OverDividend) {
        ASSERT_EQ(0, std::memcmp(n, dividend.data(), bytes)) << "the dividend row changed";
    }
    ASSERT_TRUE(a.divisor.intactAround(d, bytes)) << "bytes around the divisor row changed";
    ASSERT_TRUE(a.dividend.intactAround(n, bytes)) << "bytes around the dividend row changed";
    if (layout.inPlace == InPlace::No) {
        ASSERT_TRUE(a.dst.intactAround(q, bytes)) << "bytes around the destination row changed";
    }
}

void sweepComplexRowKernel(ComplexRowKernel kernel, const ComplexRowModel& model,
                           const ComplexSweepOptions& o) {
    ComplexValueSource values(o.seed);
    const auto run = [&](int len, const RowLayout& layout) {
        ComplexRow d(static_cast<size_t>(len)), n(static_cast<size_t>(len));
        for (int i = 0; i < len; ++i)
            d[size_t(i)] = values.divisor(), n[size_t(i)] = values.dividend();
        checkComplexRow(kernel, model, d, n, layout);
    };
    const InPlace modes[] = {InPlace::No, InPlace::OverDivisor, InPlace::OverDividend};
    const size_t slack[] = {0, 4, 8, 13};
    for (int len = o.minLen; len <= o.maxLen; ++len) {
        for (size_t od : o.divisorOffsets)
            for (size_t on : o.dividendOffsets)
                for (size_t oq : o.dstOffsets)
                    for (InPlace mode : modes) {
                        if (mode != InPlace::No && oq != o.dstOffsets.front()) continue;
                        run(len,
                            {{Anchor::Start, od}, {Anchor::Start, on}, {Anchor::Start, oq}, mode});
                        if (::testing::Test::HasFatalFailure()) return;
                    }
        for (size_t sd : slack)
            for (size_t sn : slack)
                for (size_t sq : slack) {
                    run(len,
                        {{Anchor::End, sd}, {Anchor::End, sn}, {Anchor::End, sq}, InPlace::No});
                    if (::testing::Test::HasFatalFailure()) return;
                }
    }
}

}  // namespace qvxtest
