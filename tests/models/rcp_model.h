// Scalar model of divRowRcp: its grouping by alignment, its zero test per
// group or block, the reciprocal formula and the per-element way.
#ifndef QVX_TESTS_RCP_MODEL_H
#define QVX_TESTS_RCP_MODEL_H

#include <vector>

#include "tests/support/row_sweep.h"

namespace qvxmodel {

// One group (1, 2 or 4 elements) or block (8) as the kernel cuts the row.
struct Piece {
    int start, count;
};
std::vector<Piece> rcpPieces(const qvxtest::RowAddresses& at, int len);

// The reciprocal formula for one lane.
float rcpFormula(float d, float n);
// The per-element way for one lane; sets zeroFlag for a zero or NaN divisor.
float rcpPerElement(float d, float n, int32_t& zeroFlag);

qvxtest::ModelResult divRowRcpModel(const std::vector<float>& divisor,
                                    const std::vector<float>& dividend,
                                    const qvxtest::RowAddresses& at);

}  // namespace qvxmodel

#endif
