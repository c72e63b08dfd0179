// The parallel division on large images, on the cores the process may run
// on (bench/run_parallel.sh pins it to a set of them). One run is one
// repetition; bench/parallel_report.py pairs within it. Names:
//   par/<w>x<h>/stream/t:<n>    the streaming loop (the memory bound) on n
//                               threads of its own, rows in n bands
//   par/<w>x<h>/qvx/t:<n>       qvxiDivParallel with n threads, run right
//                               after the streaming loop of the same n
//   par/<w>x<h>/replay/t:<n>    qvxiDivReplayParallel of the same path with
//                               this processor's capture (else the exact
//                               reciprocal), right after qvxiDivParallel
//   par/<w>x<h>/qvxiDiv         qvxiDiv on the calling thread
//   small/<elements>/qvxiDiv    a small image (width 1024), one thread, and
//   small/<elements>/qvx/t:<n>  the same banded on n threads, whatever its
//                               size: where threads start to pay
//   cost/pool/t:<n>             qvxiDivParallel on n rows of one element in
//                               n bands: what waking the pool costs a call
//   cost/create/t:<n>           creating and joining n - 1 threads that do
//                               nothing: what threads made per call would
// The path is the automatic selection's.
#include <atomic>
#include <benchmark/benchmark.h>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <qvx/codepath.h>
#include <qvx/div.h>
#include <qvx/replay.h>

#include "bench/baselines.h"
#include "bench/bench_data.h"
#include "dispatch/div_parallel.h"
#include "dispatch/thread_pool.h"

namespace qvxbench {
namespace {

constexpr QvxSize kImages[] = {{1920, 1080}, {8192, 4096}};
constexpr int32_t kSmallWidth = 1024;
constexpr int32_t kSmallHeights[] = {32, 64, 128, 256, 512, 1024, 2048};

Planes& planes(int32_t w, int32_t h) {
    static std::map<std::tuple<int32_t, int32_t>, std::unique_ptr<Planes>> cache;
    auto& slot = cache[{w, h}];
    if (!slot) slot = std::make_unique<Planes>(w, h, Zeros::None);
    return *slot;
}

void finish(benchmark::State& state, const Planes& p) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.elements()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.elements()) * 12);
}

// The streaming loop as a caller with threads of its own would write it:
// a team that waits for a call and takes bands of rows (four per thread,
// claimed in turn, as the library does) until none is left.
class StreamTeam {
public:
    explicit StreamTeam(int n) : n_(n), bands_(4 * n) {
        for (int i = 1; i < n; ++i) threads_.emplace_back([this] { work(); });
    }
    ~StreamTeam() {
        {
            std::lock_guard<std::mutex> l(m_);
            stop_ = true;
        }
        go_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    void run(Planes& p) {
        {
            std::lock_guard<std::mutex> l(m_);
            p_ = &p;
            next_ = 0;
            ++generation_;
            pending_ = n_ - 1;
        }
        go_.notify_all();
        bands();
        std::unique_lock<std::mutex> l(m_);
        done_.wait(l, [this] { return pending_ == 0; });
    }

private:
    void bands() {
        const int32_t h = p_->height(), w = p_->width();
        for (int b; (b = next_.fetch_add(1)) < bands_;) {
            const int32_t y0 = int32_t(int64_t(b) * h / bands_);
            const int32_t y1 = int32_t(int64_t(b + 1) * h / bands_);
            for (int32_t y = y0; y < y1; ++y) {
                const size_t row = size_t(y) * size_t(w);
                streamRows(p_->divisor() + row, p_->dividend() + row, p_->dst() + row, w);
            }
        }
    }
    void work() {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> l(m_);
                go_.wait(l, [&] { return stop_ || generation_ != seen; });
                if (stop_) return;
                seen = generation_;
            }
            bands();
            std::lock_guard<std::mutex> l(m_);
            if (--pending_ == 0) done_.notify_one();
        }
    }
    const int n_, bands_;
    std::vector<std::thread> threads_;
    std::mutex m_;
    std::condition_variable go_, done_;
    std::atomic<int> next_{0};
    uint64_t generation_ = 0;
    int pending_ = 0;
    bool stop_ = false;
    Planes* p_ = nullptr;
};

void runStream(benchmark::State& state, int n, Planes& p) {
    StreamTeam team(n);
    for (auto _ : state) {
        team.run(p);
        benchmark::ClobberMemory();
    }
    finish(state, p);
}

void runParallel(benchmark::State& state, int32_t n, Planes& p) {
    const QvxSize size = {p.width(), p.height()};
    for (auto _ : state) {
        const qvxStatus s = qvxiDivParallel(p.divisor(), p.step(), p.dividend(), p.step(), p.dst(),
                                            p.step(), size, n);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
    finish(state, p);
}

// This processor's reciprocal, captured once; the exact one where it is
// not a table (an emulator).
const QvxReciprocal* hereReciprocal() {
    static QvxReciprocal* captured = nullptr;
    static const bool tried = qvxReciprocalCapture(&captured) == qvxStsOk;
    return tried ? captured : qvxReciprocalExact();
}

void runReplayParallel(benchmark::State& state, int32_t n, Planes& p) {
    const QvxSize size = {p.width(), p.height()};
    const int32_t path = qvxGetCodePathIndex();
    const QvxReciprocal* rcp = hereReciprocal();
    for (auto _ : state) {
        const qvxStatus s =
            qvxiDivReplayParallel(path, rcp, nullptr, p.divisor(), p.step(), p.dividend(), p.step(),
                                  p.dst(), p.step(), size, n);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
    finish(state, p);
}

void runOne(benchmark::State& state, Planes& p) {
    const QvxSize size = {p.width(), p.height()};
    for (auto _ : state) {
        const qvxStatus s =
            qvxiDiv(p.divisor(), p.step(), p.dividend(), p.step(), p.dst(), p.step(), size);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
    finish(state, p);
}

void poolCost(benchmark::State& state, int32_t n) {
    std::vector<float> d(size_t(n), 2.0f), q(d.size());
    qvx::setMinParallelElementsForTesting(1);
    for (auto _ : state) {
        const qvxStatus s = qvxiDivParallel(d.data(), 4, d.data(), 4, q.data(), 4, {1, n}, n);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
    qvx::setMinParallelElementsForTesting(0);
}

void createCost(benchmark::State& state, int n) {
    for (auto _ : state) {
        std::vector<std::thread> team;
        for (int i = 1; i < n; ++i) team.emplace_back([] {});
        for (std::thread& t : team) t.join();
    }
}

void registerCosts(const std::vector<int>& counts) {
    for (int n : counts) {
        if (n < 2) continue;
        const std::string t = "/t:" + std::to_string(n);
        benchmark::RegisterBenchmark(("cost/create" + t).c_str(), [n](benchmark::State& s) {
            createCost(s, n);
        })->UseRealTime();
        benchmark::RegisterBenchmark(("cost/pool" + t).c_str(), [n](benchmark::State& s) {
            poolCost(s, n);
        })->UseRealTime();
    }
}

void registerAll() {
    const int all = int(qvx::availableCores());
    std::vector<int> counts;
    for (int n : {1, 2, 4, 8})
        if (n < all) counts.push_back(n);
    counts.push_back(all);
    std::fprintf(stderr, "path %d (%s); threads:", int(qvxGetCodePathIndex()),
                 qvxGetCodePathName(qvxGetCodePathIndex()));
    for (int n : counts) std::fprintf(stderr, " %d", n);
    std::fprintf(stderr, " (all: %d)\n", all);

    for (const QvxSize& img : kImages) {
        const int32_t w = img.width, h = img.height;
        const std::string shape = "par/" + std::to_string(w) + "x" + std::to_string(h) + "/";
        benchmark::RegisterBenchmark((shape + "qvxiDiv").c_str(),
                                     [w, h](benchmark::State& s) { runOne(s, planes(w, h)); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (int n : counts) {
            const std::string t = "/t:" + std::to_string(n);
            benchmark::RegisterBenchmark(
                (shape + "stream" + t).c_str(),
                [w, h, n](benchmark::State& s) { runStream(s, n, planes(w, h)); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(
                (shape + "qvx" + t).c_str(),
                [w, h, n](benchmark::State& s) { runParallel(s, n, planes(w, h)); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(
                (shape + "replay" + t).c_str(),
                [w, h, n](benchmark::State& s) { runReplayParallel(s, n, planes(w, h)); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    registerCosts(counts);
    // Small images banded whatever their size (the least share per thread
    // lowered to one element for these only), beside one thread.
    for (int32_t h : kSmallHeights) {
        const std::string shape = "small/" + std::to_string(kSmallWidth * h) + "/";
        benchmark::RegisterBenchmark((shape + "qvxiDiv").c_str(), [h](benchmark::State& s) {
            runOne(s, planes(kSmallWidth, h));
        })->UseRealTime();
        for (int n : {2, 4, 8}) {
            if (n > all) continue;
            benchmark::RegisterBenchmark((shape + "qvx/t:" + std::to_string(n)).c_str(),
                                         [h, n](benchmark::State& s) {
                                             qvx::setMinParallelElementsForTesting(1);
                                             runParallel(s, n, planes(kSmallWidth, h));
                                             qvx::setMinParallelElementsForTesting(0);
                                         })
                ->UseRealTime();
        }
    }
}

}  // namespace
}  // namespace qvxbench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    qvxSelectCodePath();
    qvxbench::registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
