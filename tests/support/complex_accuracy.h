// The method's accuracy on ordinary numbers: quotients of a complex row
// kernel against C++'s complex division in double precision, rounded to
// float, as the largest difference in units in the last place.
#ifndef QVX_TESTS_COMPLEX_ACCURACY_H
#define QVX_TESTS_COMPLEX_ACCURACY_H

#include "tests/support/complex_sweep.h"

namespace qvxtest {

// ULP distance between two finite floats of any sign.
int64_t ulpDistance(float a, float b);

// Largest distance over `count` quotients of ordinary numbers, real and
// imaginary parts alike, leaving out parts below 1/1024 of the magnitude.
int64_t largestUlpError(ComplexRowKernel kernel, int count, uint32_t seed);

}  // namespace qvxtest

#endif
