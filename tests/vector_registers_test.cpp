// xmm6-xmm15 across every exported function that uses vector registers:
// qvxiDiv and qvxDivVec on each path this processor runs, and every further
// kernel. Each call gets canaries in those registers (tests/support/
// canary_call.h). Windows' x64 convention gives them to the caller, so there
// the canaries must come back; elsewhere the calls run all the same and
// only the harness itself is checked.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <qvx/div.h>
#include <qvx/kernels_f32.h>
#include <qvx/kernels_f64_s32.h>

#include "tests/support/canary_call.h"
#include "tests/support/runnable.h"

namespace {

using namespace qvxtest;

constexpr int32_t kLen = 40;  // past the wide kernel's 8 and the guarded 16-element blocks

XmmBank canaries() {
    XmmBank b;
    for (int r = 0; r < kCanaryRegisters; ++r)
        for (int i = 0; i < 16; ++i) b.bytes[r][i] = uint8_t(0xA0 ^ (r * 16 + i));
    return b;
}

// Names the registers that came back changed ("xmm6 xmm9"), or "".
std::string changedRegisters(const XmmBank& sent, const XmmBank& seen) {
    std::string changed;
    for (int r = 0; r < kCanaryRegisters; ++r)
        if (std::memcmp(sent.bytes[r], seen.bytes[r], 16) != 0)
            changed += (changed.empty() ? "xmm" : " xmm") + std::to_string(r + 6);
    return changed;
}

template <class... Args>
uint64_t callWithCanaries(const void* fn, std::string* changed, Args... a) {
    static_assert(sizeof...(Args) <= 8, "eight arguments at most");
    uint64_t args[8] = {uint64_t(a)...};
    const XmmBank sent = canaries();
    XmmBank seen;
    const uint64_t r = qvxtestCallWithCanaries(fn, args, &sent, &seen);
    *changed = changedRegisters(sent, seen);
    return r;
}

uint64_t word(QvxSize s) {
    uint64_t w;
    static_assert(sizeof s == sizeof w, "QvxSize passes as one 64-bit word");
    std::memcpy(&w, &s, sizeof w);
    return w;
}
template <class T>
uint64_t word(T* p) {
    return uint64_t(reinterpret_cast<uintptr_t>(p));
}

// The return value, as the function's own type.
int32_t status(uint64_t rax) { return int32_t(uint32_t(rax)); }

#define SKIP_WITHOUT_HARNESS()                                                           \
    do {                                                                                 \
        if (!kHasCanaryCall)                                                             \
            GTEST_SKIP() << "32-bit x86 has no xmm8-xmm15 and keeps no vector register " \
                            "for the caller";                                            \
    } while (0)

// What the canaries must show after a call to the library.
void expectKept(const std::string& changed, const char* what) {
    if (kVectorRegistersCallerOwned) {
        EXPECT_EQ(changed, "") << what << " changed registers its caller owns";
    }
}

// ---------------------------------------------------------------------------
// The harness: arguments arrive, results return, a clobber shows.

extern "C" uint64_t weighArguments(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                                   uint64_t a5, uint64_t a6, uint64_t a7) {
    return a0 + 3 * a1 + 5 * a2 + 7 * a3 + 11 * a4 + 13 * a5 + 17 * a6 + 19 * a7;
}

// Overwrites xmm9 and xmm15 behind the compiler's back: the fault the test
// is there to find.
extern "C" uint64_t clobberTwoRegisters() {
#if defined(__x86_64__)
    __asm__ volatile("pcmpeqb %xmm9, %xmm9\n\txorps %xmm15, %xmm15");
#endif
    return 0;
}

TEST(VectorRegisters, TheHarnessPassesArgumentsAndSeesAClobber) {
    SKIP_WITHOUT_HARNESS();
    std::string changed;
    const uint64_t r = callWithCanaries(reinterpret_cast<const void*>(&weighArguments), &changed, 1,
                                        10, 100, 1000, 10000, 100000, 1000000, 10000000);
    EXPECT_EQ(r, 1u + 30 + 500 + 7000 + 110000 + 1300000 + 17000000 + 190000000);
    EXPECT_EQ(changed, "");

    callWithCanaries(reinterpret_cast<const void*>(&clobberTwoRegisters), &changed);
    EXPECT_EQ(changed, "xmm9 xmm15");
}

// ---------------------------------------------------------------------------
// qvxiDiv and qvxDivVec on every path.

using VectorRegistersPerPath = PerPath;

TEST_P(VectorRegistersPerPath, DivisionsKeepTheCallersRegisters) {
    SKIP_WITHOUT_HARNESS();
    // Two rows; a zero divisor in the second, so that its path's exact
    // fallback runs as well and the status proves the rows were read.
    std::vector<float> d(2 * kLen), n(2 * kLen), q(2 * kLen, NAN);
    for (int32_t i = 0; i < 2 * kLen; ++i) {
        d[size_t(i)] = float(3 + i % 7);
        n[size_t(i)] = float(1 + i);
    }
    d[size_t(kLen + 21)] = 0.0f;
    const int32_t step = kLen * 4;
    std::string changed;

    const uint64_t s =
        callWithCanaries(reinterpret_cast<const void*>(&qvxiDiv), &changed, word(d.data()), step,
                         word(n.data()), step, word(q.data()), step, word(QvxSize{kLen, 2}));
    EXPECT_EQ(status(s), qvxStsZeroDivisor);
    expectKept(changed, "qvxiDiv");
    for (int32_t i = 0; i < 2 * kLen; ++i) {
        if (i == kLen + 21) continue;
        EXPECT_NEAR(q[size_t(i)], n[size_t(i)] / d[size_t(i)], 1e-5f) << i;
    }

    std::fill(q.begin(), q.end(), NAN);
    const uint64_t v = callWithCanaries(reinterpret_cast<const void*>(&qvxDivVec), &changed,
                                        word(d.data()), word(n.data()), word(q.data()), kLen);
    EXPECT_EQ(status(v), qvxStsOk);
    expectKept(changed, "qvxDivVec");
    EXPECT_NEAR(q[size_t(kLen - 1)], n[size_t(kLen - 1)] / d[size_t(kLen - 1)], 1e-5f);
}

QVX_INSTANTIATE_PER_PATH(VectorRegistersPerPath);

// ---------------------------------------------------------------------------
// The further kernels, each over a row with one zero divisor (a non-zero
// result).

template <class T>
struct Row {
    std::vector<T> d, n, q;
    explicit Row(T zero, T one) : d(kLen, one), n(kLen, one), q(kLen, zero) { d[17] = zero; }
};

TEST(VectorRegisters, FurtherKernelsKeepTheCallersRegisters) {
    SKIP_WITHOUT_HARNESS();
    Row<float> f(0.0f, 2.0f);
    Row<QvxComplexF32> c({0.0f, 0.0f}, {2.0f, 1.0f});
    Row<double> g(0.0, 2.0);
    Row<QvxComplexF64> z({0.0, 0.0}, {2.0, 1.0});
    Row<int32_t> i(0, 6);
    std::vector<int16_t> d16(kLen, 3), q16(kLen, 0);
    d16[17] = 0;
    struct Kernel {
        const char* name;
        QvxFeatureMask needs;
        const void* fn;
        uint64_t divisor, dividend, dst;
        bool scaled;
    };
    const Kernel kernels[] = {
        {"divScalarByRowRcp", qvxFeatSse, reinterpret_cast<const void*>(&divScalarByRowRcp),
         word(f.d.data()), word(f.n.data()), word(f.q.data()), false},
        {"divRowComplexRcp", qvxFeatSse, reinterpret_cast<const void*>(&divRowComplexRcp),
         word(c.d.data()), word(c.n.data()), word(c.q.data()), false},
        {"divRowComplexGuarded", qvxFeatSsse3, reinterpret_cast<const void*>(&divRowComplexGuarded),
         word(c.d.data()), word(c.n.data()), word(c.q.data()), false},
        {"divRowF64", qvxFeatSse2, reinterpret_cast<const void*>(&divRowF64), word(g.d.data()),
         word(g.n.data()), word(g.q.data()), false},
        {"divRowComplexF64", qvxFeatSse2, reinterpret_cast<const void*>(&divRowComplexF64),
         word(z.d.data()), word(z.n.data()), word(z.q.data()), false},
        {"divRowS32Scaled", qvxFeatSse2, reinterpret_cast<const void*>(&divRowS32Scaled),
         word(i.d.data()), word(i.n.data()), word(i.q.data()), true},
        {"divRowS32ByS16Scaled", qvxFeatSse2, reinterpret_cast<const void*>(&divRowS32ByS16Scaled),
         word(d16.data()), word(i.n.data()), word(q16.data()), true},
    };
    for (const Kernel& k : kernels) {
        SCOPED_TRACE(k.name);
        if (!hostRuns(k.needs)) {
            std::printf("%s needs %s, which this processor lacks; not called\n", k.name,
                        featureNames(k.needs).c_str());
            continue;
        }
        std::string changed;
        // A scale factor of -1 doubles the integer quotients.
        const uint64_t r =
            k.scaled ? callWithCanaries(k.fn, &changed, k.divisor, k.dividend, k.dst, kLen,
                                        uint64_t(int64_t(-1)))
                     : callWithCanaries(k.fn, &changed, k.divisor, k.dividend, k.dst, kLen);
        EXPECT_NE(status(r), 0) << "the zero divisor was met";
        expectKept(changed, k.name);
    }
    // The calls wrote where they were told to.
    EXPECT_NEAR(f.q[0], 1.0f, 1e-6f);     // 2 / 2: the scalar kernel divides n[0] by each d[i]
    EXPECT_NEAR(c.q[0].re, 1.0f, 1e-6f);  // (2 + i) / (2 + i)
    EXPECT_NEAR(g.q[0], 1.0, 1e-12);
    EXPECT_NEAR(z.q[0].re, 1.0, 1e-12);
    EXPECT_EQ(i.q[0], 2);  // 6 / 6 * 2
    EXPECT_EQ(q16[0], 4);  // 6 / 3 * 2
}

}  // namespace
