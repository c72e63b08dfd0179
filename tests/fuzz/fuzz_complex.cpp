// divRowComplexRcp and divRowComplexGuarded (where the processor runs
// SSSE3) against their models; the first byte picks the kernel.
#include <qvx/kernels_f32.h>

#include "tests/fuzz/row_fuzz.h"
#include "tests/models/complex_model.h"
#include "tests/support/runnable.h"

namespace {

using Row = std::vector<QvxComplexF32>;

template <qvxtest::ComplexModelResult (*Model)(const Row&, const Row&,
                                               const qvxtest::RowAddresses&)>
qvxfuzz::RowOutcome<QvxComplexF32> outcome(const Row& d, const Row& n, qvxtest::RowAddresses at) {
    const qvxtest::ComplexModelResult m = Model(d, n, at);
    return {m.quotients, m.result};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool guardedRuns = qvxtest::hostRuns(qvxFeatSsse3);
    qvxfuzz::Input in(data, size);
    if ((in.byte() & 1) && guardedRuns)
        qvxfuzz::fuzzRow<QvxComplexF32, QvxComplexF32, QvxComplexF32>(
            in, 40, false, divRowComplexGuarded, outcome<qvxmodel::divRowComplexGuardedModel>);
    else
        qvxfuzz::fuzzRow<QvxComplexF32, QvxComplexF32, QvxComplexF32>(
            in, 40, false, divRowComplexRcp, outcome<qvxmodel::divRowComplexRcpModel>);
    return 0;
}
