// The sweep of sweep.h for the double-precision and scaled-integer kernels,
// whose models need only the destination's address (pieces of the row
// depend on it) and whose values each test fills in.
#ifndef QVX_TESTS_TYPED_ROW_SWEEP_H
#define QVX_TESTS_TYPED_ROW_SWEEP_H

#include <cstdint>
#include <functional>
#include <vector>

#include "tests/support/sweep.h"

namespace qvxtest {

template <class Dst>
using TypedResult = RowResult<Dst>;

template <class Div, class Num, class Dst>
struct TypedRowKernel {
    using Kernel = typename RowKernelOf<Div, Num, Dst>::Kernel;
    using Model = std::function<TypedResult<Dst>(const std::vector<Div>&, const std::vector<Num>&,
                                                 uintptr_t dst)>;
    using Fill = typename RowKernelOf<Div, Num, Dst>::Fill;
};

struct TypedSweepOptions : RowSweepOptions {
    TypedSweepOptions() {
        divisorOffsets = {0, 8, 1, 4, 3};
        dividendOffsets = {0, 8, 2, 5};
        dstOffsets = {0, 8, 4, 2, 1, 6, 7};
        endSlacks = {0, 1, 2, 4};
    }
};

template <class Div, class Num, class Dst>
void sweepTypedRow(const typename TypedRowKernel<Div, Num, Dst>::Kernel& kernel,
                   const typename TypedRowKernel<Div, Num, Dst>::Model& model,
                   const typename TypedRowKernel<Div, Num, Dst>::Fill& fill,
                   const TypedSweepOptions& o) {
    const typename RowKernelOf<Div, Num, Dst>::Model atDst =
        [&model](const std::vector<Div>& d, const std::vector<Num>& n, const RowAddresses& at) {
            return model(d, n, at.dst);
        };
    sweepRowsOf<Div, Num, Dst>(kernel, atDst, fill, o);
}

}  // namespace qvxtest

#endif
