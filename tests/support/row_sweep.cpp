#include "tests/support/row_sweep.h"

#include <sstream>

namespace qvxtest {
namespace {

struct Arenas {
    GuardedArena divisor, dividend, dst;
};
Arenas& arenas() {
    static Arenas a;
    return a;
}

std::string describe(Placement p) {
    std::ostringstream s;
    s << (p.anchor == Anchor::Start ? "start+" : "end-") << p.offset;
    return s.str();
}

// The special values, as patterns.
constexpr uint32_t kSpecials[] = {
    0x00000000, 0x80000000,              // signed zeros
    0x7F800000, 0xFF800000,              // infinities
    0x7FC00000, 0xFFC00000, 0x7FA00001,  // quiet NaNs and a signalling one
    0xFF812345, 0x7FBFFFFF,              // ...with payloads
    0x00000001, 0x807FFFFF,              // denormals
    0x00800000, 0x80800000,              // the smallest normals
    0x7F000000, 0xFF000000, 0x7F7FFFFF,  // 2^127, -2^127, the largest finite
};

}  // namespace

std::string describe(const RowLayout& l) {
    std::ostringstream s;
    s << "divisor " << describe(l.divisor) << ", dividend " << describe(l.dividend) << ", dst ";
    if (l.inPlace == InPlace::OverDivisor)
        s << "= divisor";
    else if (l.inPlace == InPlace::OverDividend)
        s << "= dividend";
    else
        s << describe(l.dst);
    return s.str();
}

float ValueSource::ordinary() {
    // Significands over the whole range, exponents over a wide range, both
    // signs: the reciprocal's error shows in the last bits.
    std::uniform_int_distribution<uint32_t> mant(0, 0x7FFFFF), expo(127 - 40, 127 + 40), sign(0, 1);
    return floatOf((sign(rng_) << 31) | (expo(rng_) << 23) | mant(rng_));
}

float ValueSource::special() {
    std::uniform_int_distribution<size_t> pick(0, sizeof kSpecials / sizeof kSpecials[0] - 1);
    return floatOf(kSpecials[pick(rng_)]);
}

float ValueSource::divisor() {
    std::uniform_int_distribution<int> kind(0, 19);
    const int k = kind(rng_);
    if (k == 0) return floatOf(0x00000000);
    if (k == 1) return floatOf(0x80000000);
    if (k == 2) return special();
    return ordinary();
}

float ValueSource::dividend() {
    std::uniform_int_distribution<int> kind(0, 9);
    return kind(rng_) == 0 ? special() : ordinary();
}

void checkRow(FloatRowKernel kernel, const FloatRowModel& model, const std::vector<float>& divisor,
              const std::vector<float>& dividend, const RowLayout& layout) {
    const size_t len = divisor.size();
    const size_t bytes = len * sizeof(float);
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
    const ModelResult want = model(divisor, dividend, at);
    const int32_t got = kernel(reinterpret_cast<const float*>(d), reinterpret_cast<const float*>(n),
                               reinterpret_cast<float*>(q), int32_t(len));

    SCOPED_TRACE("len " + std::to_string(len) + ", " + describe(layout));
    ASSERT_EQ(got, want.result);
    for (size_t i = 0; i < len; ++i) {
        float qi;
        std::memcpy(&qi, q + i * sizeof(float), sizeof qi);
        ASSERT_EQ(hexOf(qi), hexOf(want.quotients[i]))
            << "element " << i << ": " << hexOf(dividend[i]) << " / " << hexOf(divisor[i]);
    }
    // Sources are untouched unless they are the destination.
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

void sweepRowKernel(FloatRowKernel kernel, const FloatRowModel& model, const SweepOptions& o) {
    ValueSource values(o.seed);
    const auto run = [&](int len, const RowLayout& layout) {
        std::vector<float> d(static_cast<size_t>(len)), n(static_cast<size_t>(len));
        for (int i = 0; i < len; ++i)
            d[size_t(i)] = values.divisor(), n[size_t(i)] = values.dividend();
        checkRow(kernel, model, d, n, layout);
    };
    const InPlace modes[] = {InPlace::No, InPlace::OverDivisor, InPlace::OverDividend};
    for (int len = o.minLen; len <= o.maxLen; ++len) {
        for (size_t od : o.divisorOffsets)
            for (size_t on : o.dividendOffsets)
                for (size_t oq : o.dstOffsets)
                    for (InPlace mode : modes) {
                        // In place, the destination is the source and its offset.
                        if (mode != InPlace::No && oq != o.dstOffsets.front()) continue;
                        run(len,
                            {{Anchor::Start, od}, {Anchor::Start, on}, {Anchor::Start, oq}, mode});
                        if (::testing::Test::HasFatalFailure()) return;
                    }
        for (size_t sd = 0; sd < 4; ++sd)
            for (size_t sn = 0; sn < 4; ++sn)
                for (size_t sq = 0; sq < 4; ++sq) {
                    run(len,
                        {{Anchor::End, sd}, {Anchor::End, sn}, {Anchor::End, sq}, InPlace::No});
                    if (::testing::Test::HasFatalFailure()) return;
                }
    }
}

}  // namespace qvxtest
