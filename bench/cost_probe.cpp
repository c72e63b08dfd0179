// Deterministic cost driver for bench/instruction_counts.sh, run under an
// instruction-counting tool. One run does one kind of work a given number
// of times; the script runs it at two repetition counts and takes the
// difference, so start-up and set-up cancel out.
//
//   qvx_cost_probe rows <path> <reps>     qvxiDiv on one aligned row of 4096
//   qvx_cost_probe call1x1 <path> <reps>  qvxiDiv on a 1 x 1 region
//   qvx_cost_probe plain <sse|avx> <reps> the plain division loop, 4096
//   qvx_cost_probe direct - <reps>        one non-inlined division
//   qvx_cost_probe replay <path> <reps> [avx512|avx2|sse2]
//                                         qvxiDivReplay of the path on the row,
//                                         with the development machine's capture,
//                                         on the route named (else the processor's)
//
//   qvx_cost_probe portable <path> <reps> the same through the portable replay
//
// With QVX_STEP_COUNT set (qvx_step_count sets it) the replay stops itself
// (SIGSTOP) right before its work, so that the stepper counts from there.
//
// Exit status 0 after the work, 3 when the processor (as the tool presents
// it) cannot run the path, 1 on a usage error or a wrong status.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <qvx/div.h>
#include <qvx/replay.h>

#include "bench/baselines.h"
#include "bench/bench_data.h"
#include "replay/portable.h"
#include "replay/table_pass.h"

using namespace qvxbench;

namespace {

constexpr int32_t kRow = 4096;

int forceOrSkip(const char* arg) {
    const int32_t index = int32_t(std::strtol(arg, nullptr, 10));
    if (const char* why = forcePath(index); *why) {
        std::printf("skip: path %d: %s\n", int(index), why);
        return 3;
    }
    return 0;
}

// The replay's route by name: its pass, which names its bulk.
qvx::replay::TablePassFn routeNamed(const char* name) {
    using namespace qvx::replay;
    if (std::strcmp(name, "avx512") == 0) return tableRulePassAvx512;
    if (std::strcmp(name, "avx2") == 0) return tableRulePassAvx2;
    return std::strcmp(name, "sse2") == 0 ? tableRulePassScalar : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && !(argc == 5 && std::strcmp(argv[1], "replay") == 0)) {
        std::fprintf(stderr, "usage: %s rows|call1x1|plain|direct <path|sse|avx|-> <reps>\n",
                     argv[0]);
        return 1;
    }
    const char* mode = argv[1];
    const long reps = std::strtol(argv[3], nullptr, 10);
    volatile float sink = 0.0f;

    if (std::strcmp(mode, "rows") == 0) {
        if (int rc = forceOrSkip(argv[2])) return rc;
        Planes p(kRow, 1, Zeros::None);
        for (long r = 0; r < reps; ++r)
            if (qvxiDiv(p.divisor(), p.step(), p.dividend(), p.step(), p.dst(), p.step(),
                        {kRow, 1}) != qvxStsOk)
                return 1;
        sink = p.dst()[kRow - 1];
    } else if (std::strcmp(mode, "call1x1") == 0) {
        if (int rc = forceOrSkip(argv[2])) return rc;
        float d = 204.0f, n = 12750.0f, q = 0.0f;
        for (long r = 0; r < reps; ++r)
            if (qvxiDiv(&d, 4, &n, 4, &q, 4, {1, 1}) != qvxStsOk) return 1;
        sink = q;
    } else if (std::strcmp(mode, "plain") == 0) {
        const bool avx = std::strcmp(argv[2], "avx") == 0;
        const QvxFeatureMask needs = avx ? (qvxFeatAvx | qvxFeatAvxOs) : qvxFeatSse;
        if ((hostFeatures() & needs) != needs) {
            std::printf("skip: plain %s: this processor cannot run it\n", argv[2]);
            return 3;
        }
        Planes p(kRow, 1, Zeros::None);
        for (long r = 0; r < reps; ++r)
            (avx ? plainDivAvx : plainDivSse)(p.divisor(), p.dividend(), p.dst(), kRow);
        sink = p.dst()[kRow - 1];
    } else if (std::strcmp(mode, "replay") == 0 || std::strcmp(mode, "portable") == 0) {
        qvx::replay::forcePortableReplay(std::strcmp(mode, "portable") == 0);
        QvxReciprocal* rcp = nullptr;
        if (qvxReciprocalLoadFile(QVX_BENCH_RECIPROCAL, &rcp) != qvxStsOk) return 1;
        const int32_t path = int32_t(std::strtol(argv[2], nullptr, 10));
        if (argc == 5) {
            const qvx::replay::TablePassFn route = routeNamed(argv[4]);
            if (route == nullptr) return 1;
            if (!qvx::replay::tablePassRuns(route)) {
                std::printf("skip: replay route %s: this processor cannot run it\n", argv[4]);
                return 3;
            }
            qvx::replay::forceTablePassForTesting(route);
        }
        Planes p(kRow, 1, Zeros::None);
#if defined(SIGSTOP)
        if (std::getenv("QVX_STEP_COUNT") != nullptr) std::raise(SIGSTOP);
#endif
        for (long r = 0; r < reps; ++r)
            if (qvxiDivReplay(path, rcp, nullptr, p.divisor(), p.step(), p.dividend(), p.step(),
                              p.dst(), p.step(), {kRow, 1}) != qvxStsOk)
                return 1;
        sink = p.dst()[kRow - 1];
        qvxReciprocalFree(rcp);
    } else if (std::strcmp(mode, "direct") == 0) {
        volatile float d = 204.0f, n = 12750.0f;
        for (long r = 0; r < reps; ++r) sink = divideOne(n, d);
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode);
        return 1;
    }
    (void)sink;
    return 0;
}
