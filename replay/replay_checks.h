// qvxiDivReplay's checks apart from its division, for the parallel replay
// (dispatch/), which checks once and then replays band by band.
#ifndef QVX_REPLAY_REPLAY_CHECKS_H
#define QVX_REPLAY_REPLAY_CHECKS_H

#include <cstdint>

#include <qvx/replay.h>

namespace qvx {
namespace replay {

// qvxiDivReplay's statuses in its order; qvxStsOk where it would divide.
qvxStatus imageReplayChecks(int32_t path, const QvxReciprocal* rcp, const QvxRowResidues* residues,
                            const float* divisor, int32_t divisorStep, const float* dividend,
                            int32_t dividendStep, const float* dst, int32_t dstStep, QvxSize size);

}  // namespace replay
}  // namespace qvx

#endif
