// Internal side of qvxiDivParallel.
#ifndef QVX_DISPATCH_DIV_PARALLEL_H
#define QVX_DISPATCH_DIV_PARALLEL_H

#include <cstdint>

namespace qvx {

// The fewest elements a thread is given (the published size below which
// the call stays on the caller's thread is twice this).
constexpr int32_t kMinElementsPerThread = 64 * 1024;

// Test hook: another least share per thread (1 bands the smallest images);
// 0 puts the published one back.
void setMinElementsPerThreadForTesting(int32_t elements);

}  // namespace qvx

#endif
