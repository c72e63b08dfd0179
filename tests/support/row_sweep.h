// The sweep of sweep.h for the float row kernels: values with zeros and
// special values mixed in, and the placements those kernels need.
#ifndef QVX_TESTS_ROW_SWEEP_H
#define QVX_TESTS_ROW_SWEEP_H

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "tests/support/sweep.h"

namespace qvxtest {

using FloatRowKernel = int32_t (*)(const float* divisor, const float* dividend, float* dst,
                                   int32_t len);

// The model gets the values and the addresses at which the kernel sees
// them and returns the quotients and the kernel's result.
using ModelResult = RowResult<float>;
using FloatRowModel = RowKernelOf<float, float, float>::Model;

// Values for a sweep: ordinary numbers with zeros and special values mixed
// in, so that some groups hold zero divisors and most do not.
class ValueSource {
public:
    explicit ValueSource(uint32_t seed) : rng_(seed) {}
    float divisor();
    float dividend();
    // A value from the special set: signed zeros, infinities, NaNs with
    // several payloads, denormals, the limits of the normal range.
    float special();

private:
    float ordinary();
    std::mt19937 rng_;
};

// One call: places the rows, runs the kernel and compares with the model.
// Failures name the layout, length and element.
void checkRow(FloatRowKernel kernel, const FloatRowModel& model, const std::vector<float>& divisor,
              const std::vector<float>& dividend, const RowLayout& layout);

// Every length in [minLen, maxLen] at every combination of the given
// start offsets (rows anchored at the leading guard page), and at every
// combination of 0 to 3 bytes of slack before the trailing guard page, each
// in the three in-place modes; values from ValueSource.
struct SweepOptions : RowSweepOptions {
    SweepOptions() {
        divisorOffsets = {0, 4, 8, 12, 1, 2};
        dividendOffsets = {0, 4, 8, 12, 3};
        dstOffsets = {0, 4, 8, 12, 1, 2, 3};
        endSlacks = {0, 1, 2, 3};
    }
    uint32_t seed = 1;
};
void sweepRowKernel(FloatRowKernel kernel, const FloatRowModel& model, const SweepOptions& options);

}  // namespace qvxtest

#endif
