// The scalar model of each path's kernel. The kernel of a path comes from
// the tests' own table (tests/support/expected_paths.h), not from the
// registry, so that a path bound to the wrong kernel fails the comparison.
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
// The model of the kernel path pathIndex is documented to run; nullptr for
// an index the table does not hold.
PathModel modelOfPath(uint32_t pathIndex);

}  // namespace qvxmodel

#endif
