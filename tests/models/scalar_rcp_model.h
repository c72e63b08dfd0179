// Scalar model of divScalarByRowRcp: divRowRcp's grouping taken from the
// divisor and destination rows alone, its blocks of 8 tested as two groups
// of 4, and the value of dividend[0] (as on entry) in every lane.
#ifndef QVX_TESTS_SCALAR_RCP_MODEL_H
#define QVX_TESTS_SCALAR_RCP_MODEL_H

#include <vector>

#include "tests/models/rcp_model.h"

namespace qvxmodel {

// The zero-test pieces: groups of 1, 2 and 4 only.
std::vector<Piece> scalarRcpPieces(const qvxtest::RowAddresses& at, int len);

// dividend holds the value in element 0; the rest plays no part.
qvxtest::ModelResult divScalarByRowRcpModel(const std::vector<float>& divisor,
                                            const std::vector<float>& dividend,
                                            const qvxtest::RowAddresses& at);

}  // namespace qvxmodel

#endif
