// Hosts without x86: no instruction to measure. Never called (the feature
// query reports no SSE, so the capture and the check refuse first); here so
// that the capture links.
#include "replay/measure.h"

namespace qvx {
namespace replay {

void measureRcp128(const uint32_t*, uint32_t* out, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) out[i] = 0;
}
void measureRcp256(const uint32_t*, uint32_t* out, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) out[i] = 0;
}

}  // namespace replay
}  // namespace qvx
