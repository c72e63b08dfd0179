/*
 * Pairs each kernel function with its scalar model, and finds the model of a code path by looking
 * up first its expected kernel and then that kernel's model.
 */
#include "tests/models/path_models.h"

#include "tests/models/guarded_model.h"
#include "tests/models/rcp_model.h"
#include "tests/models/wide_model.h"
#include "tests/support/expected_paths.h"

namespace qvxmodel {

PathModel modelOfKernel(qvx::RowKernel kernel) {
    static const struct {
        qvx::RowKernel kernel;
        PathModel model;
    } kModels[] = {
        {qvx::divRowRcp, divRowRcpModel},
        {qvx::divRowGuarded, divRowGuardedModel},
        {qvx::divRowRcpWide, divRowRcpWideModel},
    };
    for (const auto& m : kModels)
        if (m.kernel == kernel) return m.model;
    return nullptr;
}

PathModel modelOfPath(uint32_t pathIndex) {
    // The bound check must come before the table read below.
    if (pathIndex >= qvxtest::kExpectedPathCount) return nullptr;
    return modelOfKernel(qvxtest::kExpectedPaths[pathIndex].kernel);
}

}  // namespace qvxmodel
