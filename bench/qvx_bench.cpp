// The performance suite: every path the processor runs, made the running
// one through qvxSetCodePathIndex, against plain division, the memory bound
// and (where present) cv::divide, all on the same operands. One run is one
// repetition: bench/run.sh runs it again and again, and bench/report.py
// pairs each path with its baseline of the same run. Within a shape the
// baselines are registered first and the paths right after them, so a pair
// runs close together. Benchmark names are parsed by bench/report.py and
// bench/chart.py:
//   row/<who>/len:<n>        one row of n elements through qvxiDiv (w = n, h = 1)
//   pair/<base>/<path>/len:<n>  the baseline run right before that path's row
//   rowoff/<who>/len:<n>     the same with both sources 16 bytes past a 32-byte boundary
//   rowzeros/<who>/len:<n>   the same with rare zero divisors
//   image/<who>/<w>x<h>      a whole image
//   call1x1/<who>            one 1 x 1 call
//   replaypair/<path>/len:<n>  the path's row right before its replay
//   replay/<path>/len:<n>    qvxiDivReplay of that path on the same row, with
//                            the development machine's captured reciprocal
// where <who> is path:<i>, plainSse, plainAvx, stream or cvDivide.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <qvx/div.h>
#include <qvx/replay.h>

#include "bench/baselines.h"
#include "bench/bench_data.h"

#ifdef QVX_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace qvxbench {
namespace {

constexpr int32_t kRowLengths[] = {1, 16, 256, 4096, 65536};
constexpr int32_t kZeroRowLengths[] = {4096, 65536};
constexpr QvxSize kImages[] = {{1920, 1080}, {8192, 4096}};

// Operands are made once per shape and shared by every benchmark of it.
Planes& planes(int32_t w, int32_t h, Zeros zeros) {
    static std::map<std::tuple<int32_t, int32_t, Zeros>, std::unique_ptr<Planes>> cache;
    auto& slot = cache[{w, h, zeros}];
    if (!slot) slot = std::make_unique<Planes>(w, h, zeros);
    return *slot;
}

Planes& offPlanes(int32_t len) {
    static Planes off(len, 1, Zeros::None, 16);
    return off;
}

void finish(benchmark::State& state, const Planes& p) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.elements()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.elements()) * 12);
}

void runQvx(benchmark::State& state, int32_t path, Planes& p) {
    if (const char* why = forcePath(path); *why) {
        state.SkipWithError(why);
        return;
    }
    const QvxSize size = {p.width(), p.height()};
    qvxStatus expected =
        qvxiDiv(p.divisor(), p.step(), p.dividend(), p.step(), p.dst(), p.step(), size);
    for (auto _ : state) {
        qvxStatus s =
            qvxiDiv(p.divisor(), p.step(), p.dividend(), p.step(), p.dst(), p.step(), size);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
        if (s != expected) {
            state.SkipWithError("qvxiDiv changed its status between calls");
            break;
        }
    }
    finish(state, p);
}

// The replay's reciprocal: the development machine's capture, so that
// every machine replays the same table.
const QvxReciprocal* replayReciprocal() {
    static QvxReciprocal* rcp = [] {
        QvxReciprocal* r = nullptr;
        return qvxReciprocalLoadFile(QVX_BENCH_RECIPROCAL, &r) == qvxStsOk ? r : nullptr;
    }();
    return rcp;
}

void runReplay(benchmark::State& state, int32_t path, Planes& p) {
    const QvxReciprocal* rcp = replayReciprocal();
    if (rcp == nullptr) {
        state.SkipWithError("cannot load " QVX_BENCH_RECIPROCAL);
        return;
    }
    const QvxSize size = {p.width(), p.height()};
    for (auto _ : state) {
        qvxStatus s = qvxiDivReplay(path, rcp, nullptr, p.divisor(), p.step(), p.dividend(),
                                    p.step(), p.dst(), p.step(), size);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
        if (s < 0) {
            state.SkipWithError(qvxGetStatusName(s));
            break;
        }
    }
    finish(state, p);
}

using RowFn = void (*)(const float*, const float*, float*, int32_t);

void runRowFn(benchmark::State& state, RowFn fn, Planes& p) {
    for (auto _ : state) {
        const float* d = p.divisor();
        const float* n = p.dividend();
        float* q = p.dst();
        for (int32_t y = 0; y < p.height(); ++y, d += p.width(), n += p.width(), q += p.width())
            fn(d, n, q, p.width());
        benchmark::ClobberMemory();
    }
    finish(state, p);
}

#ifdef QVX_BENCH_OPENCV
void runCv(benchmark::State& state, Planes& p) {
    const cv::Mat d(p.height(), p.width(), CV_32F, const_cast<float*>(p.divisor()));
    const cv::Mat n(p.height(), p.width(), CV_32F, const_cast<float*>(p.dividend()));
    cv::Mat q(p.height(), p.width(), CV_32F, p.dst());
    for (auto _ : state) {
        cv::divide(n, d, q);
        benchmark::ClobberMemory();
    }
    if (q.data != reinterpret_cast<uchar*>(p.dst())) state.SkipWithError("cv::divide reallocated");
    finish(state, p);
}
#endif

void call1x1(benchmark::State& state, int32_t path) {
    if (const char* why = forcePath(path); *why) {
        state.SkipWithError(why);
        return;
    }
    float d = 204.0f, n = 12750.0f, q = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d);
        benchmark::DoNotOptimize(n);
        qvxStatus s = qvxiDiv(&d, 4, &n, 4, &q, 4, QvxSize{1, 1});
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(q);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void callDirect(benchmark::State& state) {
    float d = 204.0f, n = 12750.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d);
        benchmark::DoNotOptimize(n);
        float q = divideOne(n, d);
        benchmark::DoNotOptimize(q);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

std::string who(int32_t p) { return "path:" + std::to_string(p); }

// A path on eight AVX lanes, paired with the plain AVX loop.
bool isWide(int32_t p) { return (qvxGetCodePathRequirements(p) & qvxFeatAvx) != 0; }

void registerAll() {
    const QvxFeatureMask host = hostFeatures();
    const bool avx = (host & (qvxFeatAvx | qvxFeatAvxOs)) == (qvxFeatAvx | qvxFeatAvxOs);
    // Every path the library lists; those that share a kernel are each
    // measured, a check on the noise.
    std::vector<int32_t> paths;
    for (int32_t p = 0; qvxGetCodePathName(p) != nullptr; ++p) {
        if (const char* why = forcePath(p); *why) {
            std::fprintf(stderr, "skipping path %d (%s): %s\n", int(p), qvxGetCodePathName(p), why);
            continue;
        }
        std::fprintf(stderr, "measuring path %d (%s)\n", int(p), qvxGetCodePathName(p));
        paths.push_back(p);
    }
    if (!avx) std::fprintf(stderr, "skipping plainAvx: this processor cannot run AVX\n");
#ifndef QVX_BENCH_OPENCV
    std::fprintf(stderr, "skipping cvDivide: built without OpenCV\n");
#else
    cv::setNumThreads(1);
#endif

    for (int32_t len : kRowLengths) {
        const std::string tail = "len:" + std::to_string(len);
        auto reg = [&](const char* name, auto fn) {
            benchmark::RegisterBenchmark(("row/" + std::string(name) + "/" + tail).c_str(), fn);
        };
        reg("plainSse",
            [len](benchmark::State& s) { runRowFn(s, plainDivSse, planes(len, 1, Zeros::None)); });
        if (avx)
            reg("plainAvx", [len](benchmark::State& s) {
                runRowFn(s, plainDivAvx, planes(len, 1, Zeros::None));
            });
        reg("stream",
            [len](benchmark::State& s) { runRowFn(s, streamRows, planes(len, 1, Zeros::None)); });
#ifdef QVX_BENCH_OPENCV
        reg("cvDivide", [len](benchmark::State& s) { runCv(s, planes(len, 1, Zeros::None)); });
#endif
        for (int32_t p : paths) {
            // At the lengths with targets each path runs right after a
            // baseline of its own, so the pair sees the same machine.
            if (len == 4096 || len == 65536) {
                const bool wide = isWide(p) && avx;
                const std::string base = wide ? "plainAvx" : "plainSse";
                const RowFn fn = wide ? plainDivAvx : plainDivSse;
                benchmark::RegisterBenchmark(("pair/" + base + "/" + who(p) + "/" + tail).c_str(),
                                             [fn, len](benchmark::State& s) {
                                                 runRowFn(s, fn, planes(len, 1, Zeros::None));
                                             });
            }
            benchmark::RegisterBenchmark(
                ("row/" + who(p) + "/" + tail).c_str(),
                [p, len](benchmark::State& s) { runQvx(s, p, planes(len, 1, Zeros::None)); });
            // The replay right after the path it replays, on the same row.
            if (len == 4096 || len == 65536) {
                benchmark::RegisterBenchmark(
                    ("replaypair/" + who(p) + "/" + tail).c_str(),
                    [p, len](benchmark::State& s) { runQvx(s, p, planes(len, 1, Zeros::None)); });
                benchmark::RegisterBenchmark(("replay/" + who(p) + "/" + tail).c_str(),
                                             [p, len](benchmark::State& s) {
                                                 runReplay(s, p, planes(len, 1, Zeros::None));
                                             });
            }
        }
    }
    // Sources off their 32-byte boundary (the destination on it): the wide
    // path's unaligned loads against the plain loop on the same operands.
    if (avx) {
        constexpr int32_t len = 4096;
        benchmark::RegisterBenchmark("rowoff/plainAvx/len:4096", [](benchmark::State& s) {
            runRowFn(s, plainDivAvx, offPlanes(len));
        });
        for (int32_t p : paths)
            if (isWide(p))
                benchmark::RegisterBenchmark(
                    ("rowoff/" + who(p) + "/len:4096").c_str(),
                    [p](benchmark::State& s) { runQvx(s, p, offPlanes(len)); });
    }
    for (int32_t len : kZeroRowLengths)
        for (int32_t p : paths)
            benchmark::RegisterBenchmark(
                ("rowzeros/" + who(p) + "/len:" + std::to_string(len)).c_str(),
                [p, len](benchmark::State& s) { runQvx(s, p, planes(len, 1, Zeros::Rare)); });
    for (const QvxSize& img : kImages) {
        const int32_t w = img.width, h = img.height;
        const std::string tail = std::to_string(w) + "x" + std::to_string(h);
        auto reg = [&](const char* name, auto fn) {
            benchmark::RegisterBenchmark(("image/" + std::string(name) + "/" + tail).c_str(), fn)
                ->Unit(benchmark::kMillisecond);
        };
        reg("plainSse",
            [w, h](benchmark::State& s) { runRowFn(s, plainDivSse, planes(w, h, Zeros::None)); });
        if (avx)
            reg("plainAvx", [w, h](benchmark::State& s) {
                runRowFn(s, plainDivAvx, planes(w, h, Zeros::None));
            });
        reg("stream",
            [w, h](benchmark::State& s) { runRowFn(s, streamRows, planes(w, h, Zeros::None)); });
#ifdef QVX_BENCH_OPENCV
        reg("cvDivide", [w, h](benchmark::State& s) { runCv(s, planes(w, h, Zeros::None)); });
#endif
        for (int32_t p : paths)
            benchmark::RegisterBenchmark(
                ("image/" + who(p) + "/" + tail).c_str(),
                [p, w, h](benchmark::State& s) { runQvx(s, p, planes(w, h, Zeros::None)); })
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("call1x1/direct", callDirect);
    for (int32_t p : paths)
        benchmark::RegisterBenchmark(("call1x1/" + who(p)).c_str(),
                                     [p](benchmark::State& s) { call1x1(s, p); });
}

}  // namespace
}  // namespace qvxbench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    qvxbench::registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
