// Scalar models of the double-precision and scaled-integer row kernels:
// the same pieces of the row, tests and operations, one element at a time,
// with the processor's NaN rule and its conversion under the current MXCSR.
#ifndef QVX_TESTS_F64_INT_MODEL_H
#define QVX_TESTS_F64_INT_MODEL_H

#include <cstdint>
#include <vector>

#include "tests/support/typed_row_sweep.h"

namespace qvxmodel {

// x86 double operations: where an operand is a NaN, the first NaN operand,
// quieted, is the result.
double mulF64(double a, double b);
double addF64(double a, double b);
double subF64(double a, double b);
double divF64(double a, double b);

// The one-element ways.
double divideOneReal(double d, double n, int32_t& flag);
QvxComplexF64 divideOneComplex(QvxComplexF64 d, QvxComplexF64 n, int32_t& flag);
// One complex quotient from divisor, dividend and the (shared or single)
// reciprocal of the divisor's norm.
QvxComplexF64 complexQuotient(QvxComplexF64 d, QvxComplexF64 n, double inv);
double normOf(QvxComplexF64 d);

qvxtest::TypedResult<double> divRowF64Model(const std::vector<double>& divisor,
                                            const std::vector<double>& dividend, uintptr_t dst);
qvxtest::TypedResult<QvxComplexF64> divRowComplexF64Model(
    const std::vector<QvxComplexF64>& divisor, const std::vector<QvxComplexF64>& dividend,
    uintptr_t dst);

// Conversion to 32 bits by the rounding mode in force (CVTSD2SI).
int32_t convertF64(double q);

qvxtest::TypedResult<int32_t> divRowS32ScaledModel(const std::vector<int32_t>& divisor,
                                                   const std::vector<int32_t>& dividend,
                                                   uintptr_t dst, int32_t scaleFactor);
qvxtest::TypedResult<int16_t> divRowS32ByS16ScaledModel(const std::vector<int16_t>& divisor,
                                                        const std::vector<int32_t>& dividend,
                                                        uintptr_t dst, int32_t scaleFactor);

}  // namespace qvxmodel

#endif
