// Scalar model of divRowGuarded: its cutting of the row by the destination's
// address, the block test, the exact rule and the refined rule.
#ifndef QVX_TESTS_GUARDED_MODEL_H
#define QVX_TESTS_GUARDED_MODEL_H

#include <vector>

#include "tests/support/row_sweep.h"

namespace qvxmodel {

// A block of 16 (tested, then refined or exact) or an exact piece: a
// prologue element, or a tail piece of 4, 2 or 1.
struct GuardedPiece {
    int start, count;
    bool block;
};
std::vector<GuardedPiece> guardedPieces(uintptr_t dst, int len);

// The block test on 16 divisors: every pattern, sign cleared, above
// 0x00800000 as a signed integer.
bool guardedFastBlock(const float* divisor16);

// The exact rule for one element; sets zeroFlag for a zero divisor.
float guardedExact(float d, float n, int32_t& zeroFlag);
// The refined rule for one element, with the processor's reciprocal.
float guardedRefined(float d, float n);

qvxtest::ModelResult divRowGuardedModel(const std::vector<float>& divisor,
                                        const std::vector<float>& dividend,
                                        const qvxtest::RowAddresses& at);

}  // namespace qvxmodel

#endif
