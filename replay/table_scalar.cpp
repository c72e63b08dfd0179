// The table rule pass in integer code, for processors without AVX2 and the
// AVX2 pass's tail. Baseline code: no vector instruction.
#include <cstring>

#include "replay/reciprocal.h"
#include "replay/table_pass.h"

namespace qvx {
namespace replay {

static_assert(kTableIndexBits == kIndexBits, "one table layout");

void tableRulePassScalar(const uint32_t* table, int32_t zeroFrom, const float* in, float* out,
                         ptrdiff_t n) {
    const RcpTable& t = *reinterpret_cast<const RcpTable*>(table);
    for (ptrdiff_t i = 0; i < n; ++i) {
        uint32_t x;
        std::memcpy(&x, in + i, 4);
        const uint32_t r = tableRule(t, uint32_t(zeroFrom), x);
        std::memcpy(out + i, &r, 4);
    }
}

}  // namespace replay
}  // namespace qvx
