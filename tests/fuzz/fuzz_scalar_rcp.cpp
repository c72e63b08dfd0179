// divScalarByRowRcp against its model: the value is element 0 of the
// dividend row, which may also be the destination.
#include <qvx/kernels_f32.h>

#include "tests/fuzz/row_fuzz.h"
#include "tests/models/scalar_rcp_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvxfuzz::Input in(data, size);
    qvxfuzz::fuzzRow<float, float, float>(in, 72, false, divScalarByRowRcp,
                                          qvxmodel::divScalarByRowRcpModel);
    return 0;
}
