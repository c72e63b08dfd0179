// The sweep of sweep.h for the single-precision complex kernels: values
// with zero, underflowing and overflowing norms, and their placements.
#ifndef QVX_TESTS_COMPLEX_SWEEP_H
#define QVX_TESTS_COMPLEX_SWEEP_H

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include <qvx/kernels_f32.h>

#include "tests/support/sweep.h"

namespace qvxtest {

using ComplexRowKernel = int32_t (*)(const QvxComplexF32* divisor, const QvxComplexF32* dividend,
                                     QvxComplexF32* dst, int32_t len);
using ComplexRow = std::vector<QvxComplexF32>;
using ComplexModelResult = RowResult<QvxComplexF32>;
using ComplexRowModel = RowKernelOf<QvxComplexF32, QvxComplexF32, QvxComplexF32>::Model;

// Ordinary complex numbers with zero divisors, divisors whose squares
// underflow or overflow, norms at the smallest normal, and special parts
// mixed in.
class ComplexValueSource {
public:
    explicit ComplexValueSource(uint32_t seed) : rng_(seed) {}
    QvxComplexF32 divisor();
    QvxComplexF32 dividend();
    float ordinary();

private:
    float special();
    float signedZero();
    std::mt19937 rng_;
};

struct ComplexSweepOptions : RowSweepOptions {
    ComplexSweepOptions() {
        divisorOffsets = {0, 4, 8, 12, 1};
        dividendOffsets = {0, 4, 8, 12, 2};
        dstOffsets = {0, 4, 8, 12, 3};
        endSlacks = {0, 4, 8, 13};
    }
    uint32_t seed = 1;
};
// Every length at every combination of start offsets (in the three
// in-place modes), and at every combination of 0, 4, 8 and 13 bytes of
// slack before the trailing guard page.
void sweepComplexRowKernel(ComplexRowKernel kernel, const ComplexRowModel& model,
                           const ComplexSweepOptions& options);

}  // namespace qvxtest

#endif
