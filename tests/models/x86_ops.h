// Scalar single-precision operations for the models, done by the
// processor itself: each rounds on its own under the current MXCSR, and
// where an operand is a NaN the processor's rule picks the result.
#ifndef QVX_TESTS_X86_OPS_H
#define QVX_TESTS_X86_OPS_H

#include <cstdint>

#include "core/host_arch.h"
#include "tests/support/bits.h"
#if QVX_HOST_X86
#include <xmmintrin.h>
#else
#include <qvx/replay.h>
#endif

namespace qvxmodel {

using qvxtest::bitsOf;
using qvxtest::floatOf;

inline bool isNan(float x) { return qvxtest::isNanBits(bitsOf(x)); }
inline float quiet(float x) { return floatOf(bitsOf(x) | 0x00400000u); }

#if QVX_HOST_X86
// One scalar SSE instruction each, with a as the first source operand.
// The processor decides which NaN survives (the first operand's on real
// hardware), so a kernel whose operand order is wrong differs from the
// model, and an emulator's own NaN rule applies to both alike.
inline float mul(float a, float b) {
    __asm__("mulss %1, %0" : "+x"(a) : "x"(b));
    return a;
}
inline float add(float a, float b) {
    __asm__("addss %1, %0" : "+x"(a) : "x"(b));
    return a;
}
inline float sub(float a, float b) {
    __asm__("subss %1, %0" : "+x"(a) : "x"(b));
    return a;
}
inline float div(float a, float b) {
    __asm__("divss %1, %0" : "+x"(a) : "x"(b));
    return a;
}
#else
// No SSE here: the host's step under the C rounding mode, with SSE's NaN
// rule written out (the first NaN operand, quieted; the negative quiet NaN
// for an invalid operation), which other hosts' arithmetic does not keep.
inline float sseNan(float a, float b, float r) {
    if (isNan(a)) return quiet(a);
    if (isNan(b)) return quiet(b);
    return isNan(r) ? floatOf(0xFFC00000u) : r;
}
inline float mul(float a, float b) { return sseNan(a, b, a * b); }
inline float add(float a, float b) { return sseNan(a, b, a + b); }
inline float sub(float a, float b) { return sseNan(a, b, a - b); }
inline float div(float a, float b) { return sseNan(a, b, a / b); }
#endif

// A reciprocal put in place of the processor's, for every model at once
// (tests of the replay inject one that no processor has); null: the
// processor's own.
inline float (*rcpOverride)(float) = nullptr;

// The processor's own 128-bit approximate reciprocal (RCPPS) of x, or the
// injected one. Off x86 the processor whose bits the library gives is the
// replay pair's: its reciprocal's 128-bit form.
inline float rcp(float x) {
    if (rcpOverride != nullptr) return rcpOverride(x);
#if QVX_HOST_X86
    return _mm_cvtss_f32(_mm_rcp_ps(_mm_set1_ps(x)));
#else
    int32_t path = 0;
    const QvxReciprocal* pair = nullptr;
    qvxGetReplayPair(&path, &pair);
    float r = 0;
    qvxReciprocalOf(pair, qvxRcpForm128, x, &r);
    return r;
#endif
}

// Equality with zero as the packed and scalar comparisons see it: -0 is
// zero, no NaN is, a denormal is only under denormals-are-zero.
inline bool isZero(float x) { return x == 0.0f; }

}  // namespace qvxmodel

#endif
