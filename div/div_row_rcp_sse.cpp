// divRowRcp, the row kernel of the base, sse2 and sse41 paths. Compiled for
// SSE alone.
//
// Quotients come from the approximate reciprocal refined to second order;
// only a group or block that holds a zero divisor is divided element by
// element. Which elements form a group depends on the rows' alignment, so
// the grouping below is part of the result.
#include "div/rcp_row_sse.h"
#include "div/row_kernels.h"

namespace qvx {

int32_t divRowRcp(const float* divisor, const float* dividend, float* dst, int32_t len) {
    return rcpRow<true>(divisor, dividend, dst, len);
}

}  // namespace qvx
