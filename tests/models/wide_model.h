// Scalar model of divRowRcpWide: every lane by itself, with the processor's
// own 256-bit reciprocal; the rows' alignment plays no part.
#ifndef QVX_TESTS_WIDE_MODEL_H
#define QVX_TESTS_WIDE_MODEL_H

#include <cstdint>
#include <vector>

#include "tests/support/row_sweep.h"

namespace qvxmodel {

// The processor's 256-bit approximate reciprocal (VRCPPS) of x. Defined in
// models/rcp_avx.cpp, the one file of the tests built for AVX; call it only
// where the processor runs AVX.
float rcpAvx(float x);
// A reciprocal put in place of VRCPPS (tests of the replay inject one that
// no processor has); null: the processor's own.
extern float (*rcpAvxOverride)(float);

// The reciprocal formula for one lane, given its reciprocal r.
float wideFormula(float d, float n, float r);
// What a lane with a zero divisor gets: decided by the dividend's pattern.
float wideZeroDivisorResult(float n);
// One lane; sets zeroFlag when d is a zero divisor.
float wideLane(float d, float n, int32_t& zeroFlag);

qvxtest::ModelResult divRowRcpWideModel(const std::vector<float>& divisor,
                                        const std::vector<float>& dividend,
                                        const qvxtest::RowAddresses& at);

}  // namespace qvxmodel

#endif
