// The process-wide (path, reciprocal) pair whose replay qvxiDiv, qvxDivVec
// and the further single-precision kernels are on hosts that are not x86
// (replay_pair.cpp). On x86 it is only kept and reported.
#ifndef QVX_DISPATCH_REPLAY_PAIR_H
#define QVX_DISPATCH_REPLAY_PAIR_H

#include <cstdint>

#include <qvx/replay.h>

namespace qvx {

// The committed capture's file, built in (generated from
// data/reciprocals/cpuid-00a00f11.qvxrcp).
extern const unsigned char kBuiltInReciprocal[];
extern const int32_t kBuiltInReciprocalSize;
// The path that capture's processor selects natively: avx (AVX, with the
// operating system saving its state).
constexpr int32_t kBuiltInPath = 5;

struct ReplayPair {
    int32_t path;
    const QvxReciprocal* rcp;
};
// The pair in force: the built-in one, or what QVX_REPLAY_PAIR (read once)
// or qvxSetReplayPair made it.
const ReplayPair& replayPair();
// A new copy of the built-in reciprocal (null without memory).
const QvxReciprocal* builtInReciprocalCopy();

// Hosts that are not x86: one row divided as the pair's replay (the
// row-kernel contract).
int32_t pairRow(const float* divisor, const float* dividend, float* dst, int32_t len);

}  // namespace qvx

#endif
