// The processor's own approximate reciprocals on input patterns, each form
// in a file built for its instruction set. Call the 256-bit one only where
// the processor and its operating system run AVX.
#ifndef QVX_REPLAY_MEASURE_H
#define QVX_REPLAY_MEASURE_H

#include <cstdint>

namespace qvx {
namespace replay {

void measureRcp128(const uint32_t* in, uint32_t* out, uint32_t n);
void measureRcp256(const uint32_t* in, uint32_t* out, uint32_t n);

}  // namespace replay
}  // namespace qvx

#endif
