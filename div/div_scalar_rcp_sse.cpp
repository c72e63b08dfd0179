// divScalarByRowRcp: one value divided by every element of a row. Compiled
// for SSE alone; the four-lane step is the one divRowRcp uses, with the
// value in every dividend lane.
//
// Grouping follows the divisor and destination rows only (the value's
// address plays no part). Blocks of 8 share one zero test, but a block with
// a zero divisor is redone as two groups of 4, each with its own test, so
// the zero test decides per group of 4.
#include <qvx/kernels_f32.h>

#include "div/rcp_row_sse.h"

namespace qvx {
namespace {

int32_t divScalarByRow(const float* divisor, const float* dividend, float* dst, int32_t len) {
    // The value may lie in either row: read it once, before any store.
    float value;
    __builtin_memcpy(&value, dividend, sizeof value);
    return rcpRow<false>(divisor, _mm_set1_ps(value), dst, len);
}

}  // namespace
}  // namespace qvx

extern "C" int32_t divScalarByRowRcp(const float* divisor, const float* dividend, float* dst,
                                     int32_t len) {
    if (len < 1) return 0;  // the prologue would store before testing the count
    return qvx::divScalarByRow(divisor, dividend, dst, len);
}
