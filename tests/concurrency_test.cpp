// The process-wide records under concurrent use: divisions on several
// threads (each of them one call or one call in bands on further threads)
// while another thread keeps re-selecting the code path, and first
// feature queries racing on an empty cache. Meant to run under
// ThreadSanitizer as well as natively.
#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <qvx/codepath.h>
#include <qvx/div.h>

#include "core/cpu_features.h"
#include "dispatch/codepath_state.h"
#include "dispatch/div_parallel.h"
#include "tests/models/rcp_model.h"
#include "tests/support/bits.h"
#include "tests/support/runnable.h"

namespace {

using namespace qvxtest;

constexpr int kWidth = 8;  // shorter than the SSSE3 path's blocks: divided exactly there
constexpr int kHeight = 4;
constexpr int kCount = kWidth * kHeight;

using Image = std::vector<float>;

// Divisors and dividends whose quotient through the reciprocal formula
// differs from the correctly rounded one on this processor, so that every
// quotient shows which kind of path made it.
bool findTellingOperands(Image& divisor, Image& dividend) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint32_t> mant(0, 0x7FFFFF), expo(127 - 20, 127 + 20);
    int found = 0;
    for (int tries = 0; tries < 1000000 && found < kCount; ++tries) {
        const float d = floatOf((expo(rng) << 23) | mant(rng));
        const float n = floatOf((expo(rng) << 23) | mant(rng));
        if (bitsOf(qvxmodel::rcpFormula(d, n)) == bitsOf(n / d)) continue;
        divisor[size_t(found)] = d;
        dividend[size_t(found)] = n;
        ++found;
    }
    return found == kCount;
}

// qvxiDiv, or its parallel form with one band per row on up to four threads.
using Divide = qvxStatus (*)(const Image& divisor, const Image& dividend, Image& dst);
qvxStatus divideOnce(const Image& divisor, const Image& dividend, Image& dst) {
    const int32_t step = kWidth * int32_t(sizeof(float));
    return qvxiDiv(divisor.data(), step, dividend.data(), step, dst.data(), step,
                   QvxSize{kWidth, kHeight});
}
qvxStatus divideInBands(const Image& divisor, const Image& dividend, Image& dst) {
    const int32_t step = kWidth * int32_t(sizeof(float));
    return qvxiDivParallel(divisor.data(), step, dividend.data(), step, dst.data(), step,
                           QvxSize{kWidth, kHeight}, kHeight);
}

Image divide(const Image& divisor, const Image& dividend) {
    Image dst(kCount);
    EXPECT_EQ(divideOnce(divisor, dividend, dst), qvxStsOk);
    return dst;
}

bool sameBits(const Image& a, const Image& b) {
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

class Concurrency : public ::testing::Test {
protected:
    void TearDown() override { qvx::resetCodePathStateForTesting(); }
};

class ConcurrentDivisions : public ::testing::TestWithParam<Divide> {
protected:
    void TearDown() override {
        qvx::resetCodePathStateForTesting();
        qvx::setMinParallelElementsForTesting(0);
    }
};

TEST_P(ConcurrentDivisions, EveryDivisionRunsWhollyOnOnePathWhileSelectionsChange) {
    QVX_SKIP_UNLESS_HOST_RUNS_PATH(qvx::PathSsse3);
    qvx::setMinParallelElementsForTesting(1);  // the parallel form bands these rows
    const Divide divideUnderTest = GetParam();
    Image divisor(kCount), dividend(kCount);
    if (!findTellingOperands(divisor, dividend))
        GTEST_SKIP() << "no operands found whose formula quotient differs from the exact one";

    // What each selection the other thread makes gives for the whole image.
    qvxSelectCodePath();
    const uint32_t autoPath = qvx::currentPathIndex();
    const Image onAuto = divide(divisor, dividend);
    ASSERT_EQ(qvxSelectCodePathByType(0), qvxStsOk);
    const Image onBase = divide(divisor, dividend);
    ASSERT_EQ(qvxSelectCodePathByType(33), qvxStsOk);
    ASSERT_EQ(qvx::currentPathIndex(), uint32_t(qvx::PathSsse3));
    const Image onSsse3 = divide(divisor, dividend);
    for (int i = 0; i < kCount; ++i) {
        ASSERT_NE(bitsOf(onBase[size_t(i)]), bitsOf(onSsse3[size_t(i)]))
            << "element " << i << ": paths 0 and 2 give the same quotient, so a call's path "
            << "cannot be told from its result";
    }

    std::atomic<bool> stop{false};
    std::thread selector([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            qvxSelectCodePath();
            qvxSelectCodePathByType(0);
            qvxSelectCodePathByType(33);
        }
    });

    constexpr int kDividers = 4;
    std::atomic<int> onBaseCalls{0}, onSsse3Calls{0}, mixedCalls{0};
    std::vector<std::string> mixed(kDividers);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<std::thread> dividers;
    for (int t = 0; t < kDividers; ++t) {
        dividers.emplace_back([&, t] {
            Image dst(kCount);
            for (int call = 0;; ++call) {
                // Enough calls to see both paths many times, within a bound.
                if (call >= 2000 && onBaseCalls.load() > 0 && onSsse3Calls.load() > 0) break;
                if (std::chrono::steady_clock::now() > deadline) break;
                std::fill(dst.begin(), dst.end(), 0.0f);
                const qvxStatus s = divideUnderTest(divisor, dividend, dst);
                if (s != qvxStsOk ||
                    !(sameBits(dst, onBase) || sameBits(dst, onSsse3) || sameBits(dst, onAuto))) {
                    if (mixedCalls.fetch_add(1) == 0)
                        mixed[size_t(t)] =
                            "call " + std::to_string(call) + ", status " + std::to_string(s) +
                            ", first row from path " +
                            (bitsOf(dst[0]) == bitsOf(onSsse3[0]) ? "2" : "0 or auto");
                    continue;
                }
                if (sameBits(dst, onSsse3)) onSsse3Calls.fetch_add(1);
                if (sameBits(dst, onBase)) onBaseCalls.fetch_add(1);
            }
        });
    }
    for (std::thread& d : dividers) d.join();
    stop.store(true);
    selector.join();

    std::string where;
    for (const std::string& m : mixed) where += m;
    EXPECT_EQ(mixedCalls.load(), 0) << "calls whose rows came from different paths: " << where;
    EXPECT_GT(onBaseCalls.load(), 0) << "no division saw path 0";
    EXPECT_GT(onSsse3Calls.load(), 0) << "no division saw path 2";
    RecordProperty("automatic_path", int(autoPath));
}

INSTANTIATE_TEST_SUITE_P(Calls, ConcurrentDivisions, ::testing::Values(divideOnce, divideInBands),
                         [](const ::testing::TestParamInfo<Divide>& info) {
                             return std::string(info.param == divideOnce ? "qvxiDiv"
                                                                         : "qvxiDivParallel");
                         });

// Two selections at once: after both return, the path and the enabled
// features are the pair that one of them stores on its own, never the path
// of one with the features of the other.
TEST_F(Concurrency, TwoSelectionsAtOnceLeaveThePairOneOfThemStored) {
    QVX_SKIP_UNLESS_HOST_RUNS_PATH(qvx::PathBase);
    struct Pair {
        int32_t path;
        QvxFeatureMask features;
        bool operator==(const Pair& o) const { return path == o.path && features == o.features; }
    };
    const auto record = [] { return Pair{qvxGetCodePathIndex(), qvxGetEnabledFeatures()}; };
    // Each alone: type 70 forces the AVX path with its group (0xFDF); path 0
    // by index takes the base group of this processor's features.
    ASSERT_EQ(qvxSelectCodePathByType(70), qvxStsOk);
    const Pair forced = record();
    ASSERT_TRUE((forced == Pair{5, 0xFDF}));
    ASSERT_EQ(qvxSetCodePathIndex(0), qvxStsOk);
    const Pair byIndex = record();
    ASSERT_EQ(byIndex.path, 0);
    ASSERT_NE(byIndex.features, forced.features);

    // The two threads meet before and after each round's selections, so
    // that they overlap and the record is read only once both returned.
    constexpr int kRounds = 500000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::atomic<int> arrived{0};
    std::atomic<bool> stop{false};
    const auto meet = [&](int meeting) {
        arrived.fetch_add(1);
        while (arrived.load() < 2 * (meeting + 1) && !stop.load()) {
        }
    };
    std::thread other([&] {
        for (int round = 0; round < kRounds && !stop.load(); ++round) {
            meet(2 * round);
            // A start offset that sweeps over the other call's length, so
            // that the stores of the two calls meet in every order.
            for (int spin = round % 64; spin > 0; --spin) arrived.load();
            qvxSelectCodePathByType(70);
            meet(2 * round + 1);
        }
    });
    // A reader of the whole record keeps its cache lines moving between
    // cores, which widens the gap between a selection's two stores; every
    // pair it reads must be one that a selection stored.
    std::atomic<int> tornReads{0};
    std::thread reader([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            const qvx::CodePathRecord r = qvx::currentRecord();
            const Pair got{int32_t(r.slot), r.enabledFeatures};
            if (!(got == forced) && !(got == byIndex)) tornReads.fetch_add(1);
        }
    });
    int rounds = 0, mixed = 0;
    Pair firstMixed{};
    for (; rounds < kRounds; ++rounds) {
        if (std::chrono::steady_clock::now() > deadline) break;
        meet(2 * rounds);
        qvxSetCodePathIndex(0);
        meet(2 * rounds + 1);
        const Pair got = record();
        if (!(got == forced) && !(got == byIndex) && mixed++ == 0) firstMixed = got;
    }
    stop.store(true);
    other.join();
    reader.join();
    EXPECT_EQ(mixed, 0) << mixed << " records neither selection stored, in " << rounds
                        << " rounds; the first: path " << firstMixed.path << ", features 0x"
                        << std::hex << firstMixed.features;
    EXPECT_EQ(tornReads.load(), 0) << "reads of a pair no selection stored";
    RecordProperty("rounds", rounds);
}

TEST(ConcurrentFeatureQuery, FirstQueriesOnAnEmptyCacheAllGetTheSameMask) {
    QvxFeatureMask want = 0;
    ASSERT_EQ(qvxGetCpuFeatures(&want, nullptr), qvxStsOk);

    constexpr int kThreads = 8;
    for (int round = 0; round < 50; ++round) {
        qvx::resetFeatureMaskCacheForTesting();
        std::atomic<int> ready{0};
        std::vector<QvxFeatureMask> masks(kThreads, 0);
        std::vector<qvxStatus> statuses(kThreads, -1);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Start together, so that several find the cache empty.
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();
                uint32_t regs[4] = {0, 0, 0, 0};
                QvxFeatureMask mask = 0;
                statuses[size_t(t)] = qvxGetCpuFeatures(&mask, regs);
                masks[size_t(t)] = mask;
            });
        }
        for (std::thread& t : threads) t.join();
        for (int t = 0; t < kThreads; ++t) {
            ASSERT_EQ(statuses[size_t(t)], qvxStsOk) << "round " << round << ", thread " << t;
            ASSERT_EQ(masks[size_t(t)], want) << "round " << round << ", thread " << t;
        }
    }
}

}  // namespace
