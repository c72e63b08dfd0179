/*
 * Feeds a complex row kernel and its model with seeded random rows in which awkward values are
 * mixed among ordinary ones. Divisors and dividends come from one generator, so a seed fixes the
 * whole sequence, and the shared row sweep does the placing and comparing. Ordinary values
 * dominate, which puts most special cases beside normal neighbours in a row.
 */
#include "tests/support/complex_sweep.h"

#include "tests/support/bits.h"

namespace qvxtest {
namespace {

constexpr uint32_t kSpecialParts[] = {
    0x7F800000, 0xFF800000,              // infinities
    0x7FC00000, 0xFFC00000, 0x7FA00001,  // quiet NaNs and a signalling one
    0xFF812345,                          // a negative signalling NaN
    0x00000001, 0x807FFFFF,              // denormals
    0x20000000, 0xA0000000,              // squares exactly 2^-126
    0x1FFFFFFF, 0x20000001,              // squares just below and above it
    0x5F800000, 0xDF800000,              // 2^64: squares overflow
    0x0DA24260,                          // 1e-30: square underflows to zero
    0x7F7FFFFF,                          // the largest finite
};

QvxComplexF32 cx(float re, float im) { return QvxComplexF32{re, im}; }

}  // namespace

float ComplexValueSource::ordinary() {
    // Exponents from -30 to 30 keep the sum of two squares between 2^-60 and 2^63, so an ordinary
    // divisor's norm neither underflows nor overflows.
    std::uniform_int_distribution<uint32_t> mant(0, 0x7FFFFF), expo(127 - 30, 127 + 30), sign(0, 1);
    return floatOf((sign(rng_) << 31) | (expo(rng_) << 23) | mant(rng_));
}

float ComplexValueSource::special() {
    // The distribution includes both ends, hence the last index and not the count.
    std::uniform_int_distribution<size_t> pick(0,
                                               sizeof kSpecialParts / sizeof kSpecialParts[0] - 1);
    return floatOf(kSpecialParts[pick(rng_)]);
}

float ComplexValueSource::signedZero() {
    return floatOf(std::uniform_int_distribution<uint32_t>(0, 1)(rng_) << 31);
}

QvxComplexF32 ComplexValueSource::divisor() {
    // Of 32 equally likely values, two give a zero divisor, one each the four cases after it, and
    // the remaining 26 an ordinary number.
    const int k = std::uniform_int_distribution<int>(0, 31)(rng_);
    const bool first = std::uniform_int_distribution<int>(0, 1)(rng_) == 0;
    if (k <= 1) return cx(signedZero(), signedZero());
    // The divisor is not zero, but 1e-60 is below the smallest float denormal, so its norm
    // computed in single precision is.
    if (k == 2) return cx(floatOf(0x0DA24260), floatOf(0x8DA24260));  // both squares underflow
    if (k == 3) return first ? cx(special(), ordinary()) : cx(ordinary(), special());
    if (k == 4) return first ? cx(special(), signedZero()) : cx(signedZero(), special());
    if (k == 5) return first ? cx(ordinary(), signedZero()) : cx(signedZero(), ordinary());
    return cx(ordinary(), ordinary());
}

QvxComplexF32 ComplexValueSource::dividend() {
    const int k = std::uniform_int_distribution<int>(0, 15)(rng_);
    if (k == 0) return cx(special(), ordinary());
    if (k == 1) return cx(ordinary(), special());
    if (k == 2) return cx(signedZero(), signedZero());
    return cx(ordinary(), ordinary());
}

void sweepComplexRowKernel(ComplexRowKernel kernel, const ComplexRowModel& model,
                           const ComplexSweepOptions& o) {
    using Complex = RowKernelOf<QvxComplexF32, QvxComplexF32, QvxComplexF32>;
    ComplexValueSource values(o.seed);
    const Complex::Fill fill = [&values](ComplexRow& d, ComplexRow& n) {
        // The comma fixes the order of the draws, divisor before dividend. The generator is
        // captured by reference, so each fill continues the sequence instead of repeating the
        // first row.
        for (size_t i = 0; i < d.size(); ++i) d[i] = values.divisor(), n[i] = values.dividend();
    };
    sweepRowsOf<QvxComplexF32, QvxComplexF32, QvxComplexF32>(kernel, model, fill, o);
}

}  // namespace qvxtest
