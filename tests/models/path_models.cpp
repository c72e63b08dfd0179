#include "tests/models/path_models.h"

#include "dispatch/codepath_state.h"
#include "tests/models/guarded_model.h"
#include "tests/models/rcp_model.h"
#include "tests/models/wide_model.h"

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

PathModel modelOfPath(uint32_t pathIndex) { return modelOfKernel(qvx::pathInfo(pathIndex).kernel); }

}  // namespace qvxmodel
