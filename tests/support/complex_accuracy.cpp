#include "tests/support/complex_accuracy.h"

#include <algorithm>
#include <complex>
#include <cstdlib>

#include "tests/support/bits.h"

namespace qvxtest {

int64_t ulpDistance(float a, float b) {
    // Map the patterns onto a line on which neighbouring floats are 1 apart.
    const auto line = [](float f) {
        const int64_t u = bitsOf(f);
        return u & 0x80000000 ? -(u & 0x7FFFFFFF) : u;
    };
    return std::llabs(line(a) - line(b));
}

int64_t largestUlpError(ComplexRowKernel kernel, int count, uint32_t seed) {
    ComplexValueSource values(seed);
    const size_t len = static_cast<size_t>(count);
    ComplexRow d(len), n(len), q(len);
    for (int i = 0; i < count; ++i) {
        d[size_t(i)] = {values.ordinary(), values.ordinary()};
        n[size_t(i)] = {values.ordinary(), values.ordinary()};
    }
    kernel(d.data(), n.data(), q.data(), count);
    int64_t worst = 0;
    for (size_t i = 0; i < size_t(count); ++i) {
        const std::complex<double> want =
            std::complex<double>(n[i].re, n[i].im) / std::complex<double>(d[i].re, d[i].im);
        const float re = float(want.real()), im = float(want.imag());
        // A part far below the magnitude carries the error of the larger one.
        if (std::abs(want.real()) > std::abs(want) / 1024)
            worst = std::max(worst, ulpDistance(q[i].re, re));
        if (std::abs(want.imag()) > std::abs(want) / 1024)
            worst = std::max(worst, ulpDistance(q[i].im, im));
    }
    return worst;
}

}  // namespace qvxtest
