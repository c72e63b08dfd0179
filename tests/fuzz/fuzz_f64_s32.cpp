// divRowF64, divRowComplexF64, divRowS32Scaled and divRowS32ByS16Scaled
// against their models; the first byte picks the kernel, the scaled ones
// also take a scale factor from the input.
#include <qvx/kernels_f64_s32.h>

#include "tests/fuzz/row_fuzz.h"
#include "tests/models/f64_int_model.h"
#include "tests/support/runnable.h"

// Routes each input to one of four kernels and lets fuzzRow build the rows, call the kernel and
// its model, and compare them. Lambdas adapt the signatures: the models here take only the
// destination address out of RowAddresses, and the scaled kernels get the scale factor bound by
// capture. Without SSE2 the input is accepted unread.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool sse2Runs = qvxtest::hostRuns(qvxFeatSse2);
    if (!sse2Runs) return 0;
    qvxfuzz::Input in(data, size);
    // The scale factor is read for the unscaled kernels too, so the row parameters start at the
    // third byte whatever the pick. A byte of 0 gives -40, 40 gives 0 and 255 gives 255 % 81 - 40
    // = -28.
    const uint8_t pick = in.byte() & 3;
    // divisor * 2^scaleFactor and 2^-scaleFactor stay normal doubles.
    const int32_t sf = in.range(-40, 40);
    switch (pick) {
        case 0:
            qvxfuzz::fuzzRow<double, double, double>(
                in, 40, false, divRowF64,
                [](const std::vector<double>& d, const std::vector<double>& n,
                   qvxtest::RowAddresses at) { return qvxmodel::divRowF64Model(d, n, at.dst); });
            break;
        case 1:
            qvxfuzz::fuzzRow<QvxComplexF64, QvxComplexF64, QvxComplexF64>(
                in, 24, false, divRowComplexF64,
                [](const std::vector<QvxComplexF64>& d, const std::vector<QvxComplexF64>& n,
                   qvxtest::RowAddresses at) {
                    return qvxmodel::divRowComplexF64Model(d, n, at.dst);
                });
            break;
        case 2:
            // Passing true compares the kernel's result with the model's only as zero or non-zero;
            // the quotients must still match bit for bit.
            qvxfuzz::fuzzRow<int32_t, int32_t, int32_t>(
                in, 40, true,
                [sf](const int32_t* d, const int32_t* n, int32_t* q, int32_t len) {
                    return divRowS32Scaled(d, n, q, len, sf);
                },
                [sf](const std::vector<int32_t>& d, const std::vector<int32_t>& n,
                     qvxtest::RowAddresses at) {
                    return qvxmodel::divRowS32ScaledModel(d, n, at.dst, sf);
                });
            break;
        default:
            // The 4-byte dividend cannot share a row with the 2-byte quotients, so fuzzRow turns
            // that in-place mode into a separate destination; writing over the divisor stays
            // possible.
            qvxfuzz::fuzzRow<int16_t, int32_t, int16_t>(
                in, 40, true,
                [sf](const int16_t* d, const int32_t* n, int16_t* q, int32_t len) {
                    return divRowS32ByS16Scaled(d, n, q, len, sf);
                },
                [sf](const std::vector<int16_t>& d, const std::vector<int32_t>& n,
                     qvxtest::RowAddresses at) {
                    return qvxmodel::divRowS32ByS16ScaledModel(d, n, at.dst, sf);
                });
            break;
    }
    return 0;
}
