// Internal side of qvxiDivParallel: its banding, which the parallel
// replay shares.
#ifndef QVX_DISPATCH_DIV_PARALLEL_H
#define QVX_DISPATCH_DIV_PARALLEL_H

#include <cstdint>

#include <qvx/div.h>
#include <qvx/status.h>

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

// An image call's rows, arguments checked.
struct ImageRows {
    const float* divisor;
    int32_t divisorStep;
    const float* dividend;
    int32_t dividendStep;
    float* dst;
    int32_t dstStep;
    QvxSize size;
};

// Divides rows y0 to y1 - 1 of the call whose context it is, as one call
// on those rows alone would, and returns that call's status.
using BandFn = qvxStatus (*)(void* context, int32_t y0, int32_t y1);

// qvxiDivParallel's banding for any division with its bits per row: rows
// in bands on up to `threads` threads (0: every core; at least 0), each
// band under the caller's MXCSR; on the caller's thread alone where the
// image is small, a destination row overlaps a row of another index, or an
// exception is unmasked. The first failing band's status; the caller's
// MXCSR gets every band's exception flags.
qvxStatus divideInBands(const ImageRows& rows, int32_t threads, BandFn divide, void* context);

// Row y of an image `step` bytes a row.
template <class T>
T* rowOf(T* image, int32_t step, int32_t y) {
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(image) + uintptr_t(int64_t(y) * step));
}

}  // namespace qvx

#endif
