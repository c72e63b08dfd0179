// The replay in standard C++ (replay_portable.cpp): the SSE2 replay's rows,
// grouping and steps with SSE's arithmetic done in software
// (soft_sse.h), under an MXCSR given as a value: its rounding control,
// denormals-are-zero and flush-to-zero. The route of hosts that are not
// x86, and of x86 where it is forced (tests, benchmarks). Arguments are
// checked by the caller; the host's floating-point environment is left as
// found.
#ifndef QVX_REPLAY_PORTABLE_H
#define QVX_REPLAY_PORTABLE_H

#include <cstdint>

#include <qvx/replay.h>

#include "replay/replay_rows.h"

namespace qvx {
namespace replay {

int32_t portableImage(Rule rule, const QvxReciprocal& rcp, uint32_t mxcsr, Residues at,
                      const float* divisor, int32_t divisorStep, const float* dividend,
                      int32_t dividendStep, float* dst, int32_t dstStep, int32_t width,
                      int32_t height);
int32_t portableScalarByRow(const QvxReciprocal& rcp, uint32_t mxcsr, Residues at,
                            const float* divisor, const float* dividend, float* dst, int32_t len);
int32_t portableComplexRcp(const QvxReciprocal& rcp, uint32_t mxcsr, Residues at,
                           const float* divisor, const float* dividend, float* dst, int32_t len);
int32_t portableComplexGuarded(const QvxReciprocal& rcp, uint32_t mxcsr, Residues at,
                               const float* divisor, const float* dividend, float* dst,
                               int32_t len);
// Whether the replay's calls take this route on x86 (tests, benchmarks):
// process-wide, off at start; other hosts take it always.
void forcePortableReplay(bool on);
bool portableReplayForced();

void portableReciprocalOf(const QvxReciprocal& rcp, int32_t form, uint32_t mxcsr, const float* x,
                          float* r);

}  // namespace replay
}  // namespace qvx

#endif
