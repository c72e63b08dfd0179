// Reference loops the suite measures the kernels against. Each lives in a
// file of its own, compiled for its own instruction set, and is never
// inlined into the benchmark.
#ifndef QVX_BENCH_BASELINES_H
#define QVX_BENCH_BASELINES_H

#include <cstdint>

namespace qvxbench {

// q[i] = n[i] / d[i] with the processor's packed divide, four lanes at a
// time (SSE) or eight (AVX), the tail element by element. Argument order as
// the row kernels: divisor, dividend, destination.
void plainDivSse(const float* d, const float* n, float* q, int32_t len);
void plainDivAvx(const float* d, const float* n, float* q, int32_t len);

// Reads two rows and writes one with one cheap operation per element: the
// memory traffic of a division without its arithmetic.
void streamRows(const float* d, const float* n, float* q, int32_t len);

// One true division behind a call that the compiler cannot see through.
float divideOne(float n, float d);

}  // namespace qvxbench

#endif
