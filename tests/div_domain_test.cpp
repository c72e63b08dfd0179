// qvxiDivParallelDomain and qvxiDivReplayParallelDomain against a model of
// the domain rule applied to the quotients of the calls without the check,
// whose status, bits and MXCSR they must also give: operand pairs outside
// the kernels' domain placed in different rows and bands, apart, in place
// and over the next row, on every path (every image banded); and the
// quotient scan that picks the rows to look at, on each of its routes this
// processor runs.
#include "dispatch/div_domain.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>
#include <xmmintrin.h>

#include <qvx/div.h>
#include <qvx/replay.h>

#include "dispatch/div_parallel.h"
#include "tests/support/bits.h"
#include "tests/support/guarded_row.h"
#include "tests/support/runnable.h"
#include "tests/support/scoped_mxcsr.h"

namespace {

using namespace qvxtest;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// The rule as the interface states it, in MXCSR's flag bits.
uint32_t modelBits(float n, float d, float q) {
    if (d == 0.0f) return 0;
    if (std::isnan(q) && !std::isnan(n) && !std::isnan(d)) return 0x1;
    if (std::isfinite(n) && std::isfinite(d)) {
        if (q == 0.0f && n != 0.0f) return 0x10;
        if (std::isinf(q)) return 0x8;
    }
    return 0;
}

struct Pair {
    const char* what;
    float dividend, divisor;
};
const Pair kPairs[] = {
    {"2 / inf", 2.0f, kInf},
    {"3e38 / 0.7", 3e38f, 0.7f},
    {"1 / 1e-40 (a denormal divisor)", 1.0f, 1e-40f},
    {"1 / 3e38", 1.0f, 3e38f},
    {"1e-38 / 3e38", 1e-38f, 3e38f},
    {"inf / inf", kInf, kInf},
    {"inf / 2", kInf, 2.0f},
    {"NaN / 2", kNan, 2.0f},
    {"2 / NaN", 2.0f, kNan},
    {"1 / 0", 1.0f, 0.0f},
    {"0 / 0", 0.0f, 0.0f},
    {"0 / 5", 0.0f, 5.0f},
    {"12750 / 204", 12750.0f, 204.0f},
};

enum class Dst { Apart, OverDividend, OverDivisor, RowBelowDividend };
struct Layout {
    const char* what;
    Dst dst;
};
const Layout kLayouts[] = {{"apart", Dst::Apart},
                           {"in place over the dividend", Dst::OverDividend},
                           {"in place over the divisor", Dst::OverDivisor},
                           {"one row below the dividend", Dst::RowBelowDividend}};

struct Shape {
    int32_t width, height, pad;  // step = width * 4 + pad
};
// Many bands of short rows at odd steps; rows wider than a band's own copy
// of an operand; rows of one group.
const Shape kShapes[] = {{20, 300, 3}, {9000, 4, 0}, {3, 41, 0}};

// The three images in one buffer, laid out as a Layout says.
struct Images {
    Shape shape;
    int32_t step;
    size_t plane;
    std::vector<unsigned char> bytes;
    Dst dst;
    Images(Shape s, Dst d)
        : shape(s),
          step(s.width * 4 + s.pad),
          plane(size_t(s.height + 1) * size_t(step) + 64),
          bytes(3 * plane),
          dst(d) {}
    float* divisor() { return reinterpret_cast<float*>(bytes.data()); }
    float* dividend() { return reinterpret_cast<float*>(bytes.data() + plane); }
    float* quotients() {
        switch (dst) {
            case Dst::Apart:
                return reinterpret_cast<float*>(bytes.data() + 2 * plane);
            case Dst::OverDividend:
                return dividend();
            case Dst::OverDivisor:
                return divisor();
            case Dst::RowBelowDividend:
                return reinterpret_cast<float*>(bytes.data() + plane + step);
        }
        return nullptr;
    }
    static float at(const float* image, int32_t step, int32_t x, int32_t y) {
        float v;
        std::memcpy(&v, reinterpret_cast<const unsigned char*>(image) + size_t(y) * step + 4 * x,
                    4);
        return v;
    }
    void set(float* image, int32_t x, int32_t y, float v) {
        std::memcpy(reinterpret_cast<unsigned char*>(image) + size_t(y) * step + 4 * x, &v, 4);
    }
};

// Ordinary operands, and the pair at three places: the first row's first
// element, a middle row's last, the last row's middle.
Images filled(Shape s, Dst dst, const Pair& p) {
    Images im(s, dst);
    std::mt19937 rng(uint32_t(s.width * 31 + s.height));
    std::uniform_real_distribution<float> value(0.25f, 1000.0f);
    for (size_t i = 0; i + 4 <= im.bytes.size(); i += 4) {
        const float v = value(rng);
        std::memcpy(&im.bytes[i], &v, 4);
    }
    const int32_t places[3][2] = {{0, 0}, {s.width - 1, s.height / 2}, {s.width / 2, s.height - 1}};
    for (const auto& xy : places) {
        im.set(im.dividend(), xy[0], xy[1], p.dividend);
        im.set(im.divisor(), xy[0], xy[1], p.divisor);
    }
    return im;
}

// The model over a finished call: `before` holds the operands as they were,
// `after` the quotients; over the next row, a row's dividend is the row
// above's quotients.
uint32_t modelOf(Images& before, Images& after) {
    uint32_t bits = 0;
    const int32_t w = before.shape.width, step = before.step;
    for (int32_t y = 0; y < before.shape.height; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const float n = before.dst == Dst::RowBelowDividend && y > 0
                                ? Images::at(after.quotients(), step, x, y - 1)
                                : Images::at(before.dividend(), step, x, y);
            bits |= modelBits(n, Images::at(before.divisor(), step, x, y),
                              Images::at(after.quotients(), step, x, y));
        }
    return bits;
}

// One image call, with the check or without it (domain null).
using Call = qvxStatus (*)(const void* how, Images& im, int32_t threads, uint32_t* domain);

// Over every pair, layout, shape and thread count: the call with the check
// gives the bits, status and MXCSR of the one without, and the model's
// domain bits; and the model finds some quotient outside the domain.
void checkAgainstTheModel(const void* how, Call call) {
    uint32_t seen = 0;
    for (const Shape& s : kShapes)
        for (const Layout& l : kLayouts)
            for (const Pair& p : kPairs)
                for (int32_t threads : {1, 3, 8}) {
                    SCOPED_TRACE(std::string(p.what) + ", " + l.what + ", " +
                                 std::to_string(s.width) + "x" + std::to_string(s.height) +
                                 ", threads " + std::to_string(threads));
                    const Images before = filled(s, l.dst, p);
                    Images want = before, got = before, unchecked = before;
                    qvxStatus wantStatus, gotStatus;
                    uint32_t wantMxcsr, gotMxcsr, domain = 0xDEADu;
                    {
                        ScopedMxcsr m(0x1F80);
                        wantStatus = call(how, want, threads, nullptr);
                        wantMxcsr = _mm_getcsr();
                    }
                    {
                        ScopedMxcsr m(0x1F80);
                        gotStatus = call(how, got, threads, &domain);
                        gotMxcsr = _mm_getcsr();
                    }
                    ASSERT_GE(wantStatus, 0);
                    EXPECT_EQ(gotStatus, wantStatus);
                    EXPECT_EQ(hex32(gotMxcsr), hex32(wantMxcsr));
                    ASSERT_TRUE(got.bytes == want.bytes) << "the check changed the quotients";
                    Images b = before;
                    const uint32_t model = modelOf(b, want);
                    EXPECT_EQ(hex32(domain), hex32(model));
                    seen |= model;
                }
    EXPECT_NE(seen, 0u) << "no pair left the domain: the table tests nothing here";
}

qvxStatus native(const void*, Images& im, int32_t threads, uint32_t* domain) {
    const QvxSize size{im.shape.width, im.shape.height};
    if (domain != nullptr)
        return qvxiDivParallelDomain(im.divisor(), im.step, im.dividend(), im.step, im.quotients(),
                                     im.step, size, threads, domain);
    // Without the check: qvxiDivParallel, and the checked call given a null
    // domain, which must be the same.
    Images again = im;
    const qvxStatus s = qvxiDivParallel(im.divisor(), im.step, im.dividend(), im.step,
                                        im.quotients(), im.step, size, threads);
    EXPECT_EQ(qvxiDivParallelDomain(again.divisor(), again.step, again.dividend(), again.step,
                                    again.quotients(), again.step, size, threads, nullptr),
              s);
    EXPECT_TRUE(again.bytes == im.bytes) << "a null domain changed the division";
    return s;
}

class DomainPerPath : public PerPath {
protected:
    void SetUp() override {
        PerPath::SetUp();
        qvx::setMinParallelElementsForTesting(1);
    }
    void TearDown() override {
        qvx::setMinParallelElementsForTesting(0);
        PerPath::TearDown();
    }
};

TEST_P(DomainPerPath, BitsFollowTheRuleAndTheDivisionIsUnchanged) {
    checkAgainstTheModel(nullptr, native);
}

QVX_INSTANTIATE_PER_PATH(DomainPerPath);

struct Replayed {
    int32_t path;
};

qvxStatus replay(const void* how, Images& im, int32_t threads, uint32_t* domain) {
    const int32_t path = static_cast<const Replayed*>(how)->path;
    const QvxSize size{im.shape.width, im.shape.height};
    if (domain == nullptr)
        return qvxiDivReplayParallel(path, qvxReciprocalExact(), nullptr, im.divisor(), im.step,
                                     im.dividend(), im.step, im.quotients(), im.step, size,
                                     threads);
    return qvxiDivReplayParallelDomain(path, qvxReciprocalExact(), nullptr, im.divisor(), im.step,
                                       im.dividend(), im.step, im.quotients(), im.step, size,
                                       threads, domain);
}

TEST(DivDomain, TheReplayOfEveryPathFollowsTheRule) {
    std::vector<float> one(1, 1.0f), q(1);
    if (qvxiDivReplay(0, qvxReciprocalExact(), nullptr, one.data(), 4, one.data(), 4, q.data(), 4,
                      {1, 1}) == qvxStsNoSse2)
        GTEST_SKIP() << "the replay needs SSE2";
    qvx::setMinParallelElementsForTesting(1);
    for (int32_t path = 0; path < 6; ++path) {
        SCOPED_TRACE("replayed path " + std::to_string(path));
        const Replayed how{path};
        checkAgainstTheModel(&how, replay);
    }
    qvx::setMinParallelElementsForTesting(0);
}

// The scan's routes, each where this processor runs it; the forced route
// is put back however the test ends.
struct ScanRoute {
    const char* name;
    qvx::SpecialScan scan;
};
const ScanRoute kScanRoutes[] = {{"portable", qvx::SpecialScan::Portable},
                                 {"SSE2", qvx::SpecialScan::Sse2},
                                 {"AVX2", qvx::SpecialScan::Avx2},
                                 {"AVX-512", qvx::SpecialScan::Avx512}};
struct ForcedScan {
    explicit ForcedScan(qvx::SpecialScan s) { qvx::forceSpecialScanForTesting(s); }
    ~ForcedScan() { qvx::forceSpecialScanForTesting(qvx::SpecialScan::Automatic); }
};

// Rows against a protected page, at every length to past a few vector
// blocks and every place in them: one value of either kind among ordinary
// ones. The finite values closest to the specials (the smallest denormals,
// the largest finite) must not count; zeros, infinities and NaNs of either
// sign, quiet or signalling, must.
TEST(DivDomain, EveryScanRouteFindsTheSpecialQuotients) {
    const uint32_t finite[] = {0x3F800000, 0x00000001, 0x80000001, 0x007FFFFF,
                               0x00800000, 0x7F7FFFFF, 0xFF7FFFFF, 0xBF800000};
    const uint32_t special[] = {0x00000000, 0x80000000, 0x7F800000, 0xFF800000,
                                0x7FC00000, 0x7F800001, 0xFFFFFFFF, 0xFFC00000};
    GuardedArena arena;
    int32_t routes = 0;
    for (const ScanRoute& r : kScanRoutes) {
        if (!qvx::specialScanRuns(r.scan)) continue;
        ++routes;
        SCOPED_TRACE(r.name);
        ForcedScan forced(r.scan);
        for (int32_t len = 0; len <= 140; ++len) {
            const size_t bytes = size_t(len) * 4;
            float* row = reinterpret_cast<float*>(arena.place({Anchor::End, 0}, bytes));
            for (int32_t i = 0; i < len; ++i) row[i] = floatOf(finite[i % 8]);
            ASSERT_FALSE(qvx::anySpecial(row, len)) << "length " << len;
            for (int32_t at = 0; at < len; ++at) {
                const float keep = row[at];
                row[at] = floatOf(special[(at + len) % 8]);
                ASSERT_TRUE(qvx::anySpecial(row, len)) << "length " << len << ", at " << at;
                row[at] = keep;
            }
        }
        // From an address off the float grid.
        auto* odd = reinterpret_cast<float*>(arena.place({Anchor::End, 1}, 100 * 4));
        std::vector<float> ones(100, 1.0f);
        ones[97] = 0.0f;
        std::memcpy(odd, ones.data(), 400);
        EXPECT_TRUE(qvx::anySpecial(odd, 100));
        EXPECT_FALSE(qvx::anySpecial(odd, 97));
    }
    EXPECT_TRUE(qvx::specialScanRuns(qvx::SpecialScan::Portable));
    EXPECT_GE(routes, 1);
}

// The whole check on each route: the rule's bits as on the chosen one.
TEST(DivDomain, EveryScanRouteGivesTheRulesBits) {
    qvx::setMinParallelElementsForTesting(1);
    for (const ScanRoute& r : kScanRoutes) {
        if (!qvx::specialScanRuns(r.scan)) continue;
        SCOPED_TRACE(r.name);
        ForcedScan forced(r.scan);
        checkAgainstTheModel(nullptr, native);
    }
    qvx::setMinParallelElementsForTesting(0);
}

// Refused arguments: qvxiDivParallel's status, and nothing written, the
// domain included.
TEST(DivDomain, RefusedCallsLeaveTheDomainAlone) {
    struct Case {
        const char* what;
        bool nullDst;
        int32_t width, step, threads;
    };
    const Case cases[] = {{"null dst", true, 4, 16, 2},
                          {"zero width", false, 0, 16, 2},
                          {"zero step", false, 4, 0, 2},
                          {"thread count -1", false, 4, 16, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> d(8, 0.0f), n(8, 1.0f), q(8, floatOf(0x7F801234));
        float* dst = c.nullDst ? nullptr : q.data();
        uint32_t domain = 0xDEADu;
        const qvxStatus want = qvxiDivParallel(d.data(), c.step, n.data(), c.step, dst, c.step,
                                               {c.width, 2}, c.threads);
        ASSERT_LT(want, 0);
        EXPECT_EQ(qvxiDivParallelDomain(d.data(), c.step, n.data(), c.step, dst, c.step,
                                        {c.width, 2}, c.threads, &domain),
                  want);
        EXPECT_EQ(domain, 0xDEADu);
        for (float v : q) ASSERT_EQ(hexOf(v), hex32(0x7F801234));
    }
}

}  // namespace
