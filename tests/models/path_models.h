// The scalar model of each registered path's kernel, keyed by the kernel
// that the registry binds, so that tests comparing a path with its model
// follow the registry instead of restating it.
#ifndef QVX_TESTS_PATH_MODELS_H
#define QVX_TESTS_PATH_MODELS_H

#include <cstdint>
#include <vector>

#include "div/row_kernels.h"
#include "tests/support/row_sweep.h"

namespace qvxmodel {

using PathModel = qvxtest::ModelResult (*)(const std::vector<float>& divisor,
                                           const std::vector<float>& dividend,
                                           const qvxtest::RowAddresses& at);

// nullptr for a kernel that has no model here.
PathModel modelOfKernel(qvx::RowKernel kernel);
// The model of path pathIndex's kernel (below qvx::kPathCount).
PathModel modelOfPath(uint32_t pathIndex);

}  // namespace qvxmodel

#endif
