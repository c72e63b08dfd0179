#include "tests/support/row_sweep.h"

namespace qvxtest {
namespace {

// The special values, as patterns.
constexpr uint32_t kSpecials[] = {
    0x00000000, 0x80000000,              // signed zeros
    0x7F800000, 0xFF800000,              // infinities
    0x7FC00000, 0xFFC00000, 0x7FA00001,  // quiet NaNs and a signalling one
    0xFF812345, 0x7FBFFFFF,              // ...with payloads
    0x00000001, 0x807FFFFF,              // denormals
    0x00800000, 0x80800000,              // the smallest normals
    0x7F000000, 0xFF000000, 0x7F7FFFFF,  // 2^127, -2^127, the largest finite
};

}  // namespace

float ValueSource::ordinary() {
    // Significands over the whole range, exponents over a wide range, both
    // signs: the reciprocal's error shows in the last bits.
    std::uniform_int_distribution<uint32_t> mant(0, 0x7FFFFF), expo(127 - 40, 127 + 40), sign(0, 1);
    return floatOf((sign(rng_) << 31) | (expo(rng_) << 23) | mant(rng_));
}

float ValueSource::special() {
    std::uniform_int_distribution<size_t> pick(0, sizeof kSpecials / sizeof kSpecials[0] - 1);
    return floatOf(kSpecials[pick(rng_)]);
}

float ValueSource::divisor() {
    std::uniform_int_distribution<int> kind(0, 19);
    const int k = kind(rng_);
    if (k == 0) return floatOf(0x00000000);
    if (k == 1) return floatOf(0x80000000);
    if (k == 2) return special();
    return ordinary();
}

float ValueSource::dividend() {
    std::uniform_int_distribution<int> kind(0, 9);
    return kind(rng_) == 0 ? special() : ordinary();
}

void checkRow(FloatRowKernel kernel, const FloatRowModel& model, const std::vector<float>& divisor,
              const std::vector<float>& dividend, const RowLayout& layout) {
    checkRowOf<float, float, float>(kernel, model, divisor, dividend, layout, false);
}

void sweepRowKernel(FloatRowKernel kernel, const FloatRowModel& model, const SweepOptions& o) {
    ValueSource values(o.seed);
    const RowKernelOf<float, float, float>::Fill fill = [&values](std::vector<float>& d,
                                                                  std::vector<float>& n) {
        for (size_t i = 0; i < d.size(); ++i) d[i] = values.divisor(), n[i] = values.dividend();
    };
    sweepRowsOf<float, float, float>(kernel, model, fill, o);
}

}  // namespace qvxtest
