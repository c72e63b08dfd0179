// Internal side of qvxiDivParallel.
#ifndef QVX_DISPATCH_DIV_PARALLEL_H
#define QVX_DISPATCH_DIV_PARALLEL_H

#include <cstdint>

namespace qvx {

// Below this many elements the call divides on the caller's thread alone:
// waking threads costs about as much as dividing that much on this
// machine (docs/performance.md).
constexpr int32_t kMinParallelElements = 512 * 1024;
// The fewest elements each thread is given above it.
constexpr int32_t kMinElementsPerThread = 64 * 1024;

// Test hook: another size below which the call stays on the caller's
// thread (1 bands the smallest images, a thread per element at most); 0
// puts the published one back.
void setMinParallelElementsForTesting(int32_t elements);

}  // namespace qvx

#endif
