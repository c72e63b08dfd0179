// Scalar single-precision operations as the SSE and AVX instructions do
// them, for the models: each rounds on its own under the current MXCSR, and
// where an operand is a NaN the first NaN operand, quieted, is the result.
#ifndef QVX_TESTS_X86_OPS_H
#define QVX_TESTS_X86_OPS_H

#include <xmmintrin.h>

#include <cstdint>

#include "support/bits.h"

namespace qvxmodel {

using qvxtest::bitsOf;
using qvxtest::floatOf;

inline bool isNan(float x) { return qvxtest::isNanBits(bitsOf(x)); }
inline float quiet(float x) { return floatOf(bitsOf(x) | 0x00400000u); }

// The NaN rule fixes the result whenever an operand is a NaN, so the
// hardware operation below only ever sees ordered operands, where operand
// order does not matter.
inline float mul(float a, float b) { return isNan(a) ? quiet(a) : isNan(b) ? quiet(b) : a * b; }
inline float add(float a, float b) { return isNan(a) ? quiet(a) : isNan(b) ? quiet(b) : a + b; }
inline float sub(float a, float b) { return isNan(a) ? quiet(a) : isNan(b) ? quiet(b) : a - b; }
inline float div(float a, float b) { return isNan(a) ? quiet(a) : isNan(b) ? quiet(b) : a / b; }

// The processor's own 128-bit approximate reciprocal (RCPPS) of x.
inline float rcp(float x) { return _mm_cvtss_f32(_mm_rcp_ps(_mm_set1_ps(x))); }

// Equality with zero as the packed and scalar comparisons see it: -0 is
// zero, no NaN is, a denormal is only under denormals-are-zero.
inline bool isZero(float x) { return x == 0.0f; }

}  // namespace qvxmodel

#endif
