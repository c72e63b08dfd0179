// qvxiDivReplayParallel: the replay in qvxiDivParallel's bands. The replay
// of a row depends only on that row and its residues, so each band is one
// replay call on its rows, with the residues its first row has in the
// replayed image.
#include <cstdint>

#include <qvx/replay.h>

#include "dispatch/div_parallel.h"
#include "replay/replay_checks.h"

namespace qvx {
namespace {

struct ReplayCall {
    int32_t path;
    const QvxReciprocal* rcp;
    const QvxRowResidues* residues;  // null: where the rows lie
    ImageRows rows;
};

// A residue y rows on, modulo 32 as the replay takes it.
int32_t residueAt(int32_t residue, int32_t step, int32_t y) {
    return int32_t((uint32_t(residue) + uint32_t(step) * uint32_t(y)) & 31u);
}

qvxStatus replayBand(void* context, int32_t y0, int32_t y1) {
    const ReplayCall& c = *static_cast<const ReplayCall*>(context);
    const ImageRows& r = c.rows;
    QvxRowResidues at{};
    const QvxRowResidues* stated = nullptr;
    if (c.residues != nullptr) {
        at = {residueAt(c.residues->divisor, r.divisorStep, y0),
              residueAt(c.residues->dividend, r.dividendStep, y0),
              residueAt(c.residues->dst, r.dstStep, y0)};
        stated = &at;
    }
    return qvxiDivReplay(c.path, c.rcp, stated, rowOf(r.divisor, r.divisorStep, y0), r.divisorStep,
                         rowOf(r.dividend, r.dividendStep, y0), r.dividendStep,
                         rowOf(r.dst, r.dstStep, y0), r.dstStep, {r.size.width, y1 - y0});
}

}  // namespace
}  // namespace qvx

using namespace qvx;

extern "C" {

QVX_API qvxStatus qvxiDivReplayParallel(int32_t path, const QvxReciprocal* rcp,
                                        const QvxRowResidues* residues, const float* divisor,
                                        int32_t divisorStep, const float* dividend,
                                        int32_t dividendStep, float* dst, int32_t dstStep,
                                        QvxSize size, int32_t threads) {
    // qvxiDivReplay's checks in its order, then the thread count's.
    const qvxStatus s = replay::imageReplayChecks(path, rcp, residues, divisor, divisorStep,
                                                  dividend, dividendStep, dst, dstStep, size);
    if (s != qvxStsOk) return s;
    if (threads < 0) return qvxStsOutOfRange;
    ReplayCall call{
        path, rcp, residues, {divisor, divisorStep, dividend, dividendStep, dst, dstStep, size}};
    return divideInBands(call.rows, threads, replayBand, &call);
}

}  // extern "C"
