// The replay's row rules, built for SSE2 in replay_sse2.cpp; only baseline
// code that has established SSE2 calls them. Each takes the rows' address
// residues (modulo 32) at which the replayed kernel saw them, masks every
// floating-point exception for its run and leaves MXCSR as it found it.
#ifndef QVX_REPLAY_REPLAY_ROWS_H
#define QVX_REPLAY_REPLAY_ROWS_H

#include <cstdint>

#include <qvx/replay.h>

#include "replay/table_pass.h"

namespace qvx {
namespace replay {

// How a path divides: the rule of its kernel (replay/path_rules.h binds
// the paths).
enum class Rule : uint32_t { Rcp, Guarded, Wide };

struct Residues {
    uint32_t divisor, dividend, dst;
};

// An image as qvxiDiv divides it; arguments checked. Returns 1 when a
// row's kernel would have met a zero divisor.
// pass: the table reciprocal's pass (table_pass.h), the AVX2 one where it
// runs.
int32_t replayImage(Rule rule, const QvxReciprocal& rcp, TablePassFn pass, Residues at,
                    const float* divisor, int32_t divisorStep, const float* dividend,
                    int32_t dividendStep, float* dst, int32_t dstStep, int32_t width,
                    int32_t height);

// The further kernels; len >= 1. They return what the kernel returns.
int32_t replayScalarByRow(const QvxReciprocal& rcp, TablePassFn pass, Residues at,
                          const float* divisor, const float* dividend, float* dst, int32_t len);
int32_t replayComplexRcp(const QvxReciprocal& rcp, Residues at, const float* divisor,
                         const float* dividend, float* dst, int32_t len);
int32_t replayComplexGuarded(const QvxReciprocal& rcp, Residues at, const float* divisor,
                             const float* dividend, float* dst, int32_t len);

// One reciprocal of one form under the caller's MXCSR. Through memory, so
// that no x87 register (the 32-bit return) quiets a NaN on the way.
void replayReciprocalOf(const QvxReciprocal& rcp, int32_t form, const float* x, float* r);

// An MXCSR the caller names (csr_sse2.cpp): the fields a replay honours
// (rounding control, DAZ, FTZ) loaded with every exception masked; the
// previous MXCSR returned, to be put back by replayCsrLeave.
constexpr uint32_t kReplayCsrHonoured = 0xE040u;
uint32_t replayCsrEnter(uint32_t mxcsr);
uint32_t replayCsrRead();
void replayCsrLeave(uint32_t saved);

}  // namespace replay
}  // namespace qvx

#endif
