// divRowComplexRcp and divRowComplexGuarded (where the processor runs
// SSSE3) against their models; the first byte picks the kernel.
#include <qvx/kernels_f32.h>

#include "tests/fuzz/row_fuzz.h"
#include "tests/models/complex_model.h"
#include "tests/support/runnable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool guardedRuns = qvxtest::hostRuns(qvxFeatSsse3);
    qvxfuzz::Input in(data, size);
    if ((in.byte() & 1) && guardedRuns)
        qvxfuzz::fuzzRow<QvxComplexF32, QvxComplexF32, QvxComplexF32>(
            in, 40, false, divRowComplexGuarded, qvxmodel::divRowComplexGuardedModel);
    else
        qvxfuzz::fuzzRow<QvxComplexF32, QvxComplexF32, QvxComplexF32>(
            in, 40, false, divRowComplexRcp, qvxmodel::divRowComplexRcpModel);
    return 0;
}
