// Scalar models of the complex kernels, lane by lane with the x86 NaN rule
// and the processor's own approximate reciprocal.
#ifndef QVX_TESTS_COMPLEX_MODEL_H
#define QVX_TESTS_COMPLEX_MODEL_H

#include <cstdint>
#include <vector>

#include "tests/support/complex_sweep.h"

namespace qvxmodel {

// divRowComplexRcp for one lane, with the reciprocal taken from rcpOf (the
// processor's by default); zero tells whether the squared magnitude
// compared equal to zero.
QvxComplexF32 complexRcpLane(QvxComplexF32 divisor, QvxComplexF32 dividend, bool& zero,
                             float (*rcpOf)(float) = nullptr);

// The groups of divRowComplexRcp: starts and counts (1, 2 or 4).
struct ComplexPiece {
    int start, count;
};
std::vector<ComplexPiece> complexRcpPieces(const qvxtest::RowAddresses& at, int len);

qvxtest::ComplexModelResult divRowComplexRcpModel(const qvxtest::ComplexRow& divisor,
                                                  const qvxtest::ComplexRow& dividend,
                                                  const qvxtest::RowAddresses& at);

// The steps of divRowComplexGuarded as it cuts the row.
enum class GuardedStep { One, Quad, Pair, Block };
struct GuardedPiece {
    int start, count;
    GuardedStep step;
};
std::vector<GuardedPiece> guardedPieces(const qvxtest::RowAddresses& at, int len);

qvxtest::ComplexModelResult divRowComplexGuardedModel(const qvxtest::ComplexRow& divisor,
                                                      const qvxtest::ComplexRow& dividend,
                                                      const qvxtest::RowAddresses& at);

}  // namespace qvxmodel

#endif
