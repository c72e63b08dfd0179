// qvxiDiv on every path this processor runs, against the models of the
// paths' kernels, row by row: the input picks the path, the region, where
// each image starts, its row step, in-place use, the MXCSR controls and
// every element's bits.
#include <cstdint>
#include <vector>

#include <qvx/div.h>

#include "dispatch/codepath_state.h"
#include "tests/fuzz/row_fuzz.h"
#include "tests/models/path_models.h"
#include "tests/support/row_sweep.h"
#include "tests/support/runnable.h"

namespace {

using qvxfuzz::Buffer;
using qvxfuzz::InPlace;

// Decodes the input in a fixed order into a path, a size, start offsets, row steps, an in-place
// mode and control bits, then fills both images with the words that follow. The path's model works
// on copies of the rows and runs first, because an in-place call overwrites its own input; qvxiDiv
// then runs under the same MXCSR controls. Status, quotient bits, canary gaps and the inputs that
// were not the destination are compared afterwards, and a mismatch aborts. The list of paths is
// built once, on the first input.
const std::vector<uint32_t>& runnablePaths() {
    static const std::vector<uint32_t> paths = [] {
        std::vector<uint32_t> p;
        for (uint32_t i = 0; i < qvx::kPathCount; ++i)
            if (qvxtest::hostRunsPath(i)) p.push_back(i);
        return p;
    }();
    return paths;
}

// Goes through memcpy because a row may start at any byte offset, so its address need not be
// aligned for float.
std::vector<float> floatsAt(const unsigned char* row, size_t count) {
    std::vector<float> v(count);
    std::memcpy(v.data(), row, count * sizeof(float));
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvxfuzz::Input in(data, size);
    const std::vector<uint32_t>& paths = runnablePaths();
    const uint32_t path = paths[in.byte() % paths.size()];
    const int width = in.range(1, 80);
    const int height = in.range(1, 3);
    const size_t rowBytes = size_t(width) * sizeof(float);
    const size_t divisorOffset = size_t(in.range(0, 15)), dividendOffset = size_t(in.range(0, 15)),
                 dstOffset = size_t(in.range(0, 15));
    const uint8_t slack = in.byte();
    // One byte pads two images: slack 0x3A makes the divisor step rowBytes + 10 and the dividend
    // step rowBytes + 3. A step need not be a multiple of 4, so the rows of one image can differ
    // in alignment.
    const size_t divisorStep = rowBytes + (slack & 15), dividendStep = rowBytes + (slack >> 4),
                 ownDstStep = rowBytes + size_t(in.range(0, 15));
    const InPlace mode = InPlace(in.range(0, 2));
    const uint8_t controls = in.byte();

    Buffer divisor(divisorOffset, rowBytes, divisorStep, size_t(height));
    Buffer dividend(dividendOffset, rowBytes, dividendStep, size_t(height));
    Buffer ownDst(dstOffset, rowBytes, ownDstStep, size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Raw bit patterns let NaNs, infinities and denormals through. Once the input runs out
            // the words are 0, so short inputs give zero divisors.
            const uint32_t d = in.word();
            std::memcpy(divisor.row(size_t(y)) + 4 * size_t(x), &d, 4);
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t n = in.word();
            std::memcpy(dividend.row(size_t(y)) + 4 * size_t(x), &n, 4);
        }
    // In place, the destination takes over the image's step as well as its buffer, so each output
    // row lies exactly on the row it replaces.
    const Buffer& dst = mode == InPlace::OverDivisor    ? divisor
                        : mode == InPlace::OverDividend ? dividend
                                                        : ownDst;
    const size_t dstStep = mode == InPlace::OverDivisor    ? divisorStep
                           : mode == InPlace::OverDividend ? dividendStep
                                                           : ownDstStep;

    // The model sees the rows where the kernel will see them.
    const qvxfuzz::ScopedControls scoped(controls);
    std::vector<qvxtest::ModelResult> want;
    qvxStatus wantStatus = qvxStsOk;
    for (int y = 0; y < height; ++y) {
        const qvxtest::RowAddresses at{uintptr_t(divisor.row(size_t(y))),
                                       uintptr_t(dividend.row(size_t(y))),
                                       uintptr_t(dst.row(size_t(y)))};
        want.push_back(qvxmodel::modelOfPath(path)(floatsAt(divisor.row(size_t(y)), size_t(width)),
                                                   floatsAt(dividend.row(size_t(y)), size_t(width)),
                                                   at));
        // One row with a non-zero model result makes the whole call expect qvxStsZeroDivisor, yet
        // the remaining rows still need their quotients for the comparison below.
        if (want.back().result != 0) wantStatus = qvxStsZeroDivisor;
    }
    const std::vector<unsigned char> divisorBefore(divisor.data(), divisor.data() + divisor.size());
    const std::vector<unsigned char> dividendBefore(dividend.data(),
                                                    dividend.data() + dividend.size());

    qvx::setPathIndexForTesting(path);
    // The mask leaves out the exception flags, which the division may raise; only the control bits
    // have to survive the call.
    const uint32_t control = qvxfuzz::mxcsrControl();
    const qvxStatus status =
        qvxiDiv(reinterpret_cast<const float*>(divisor.row(0)), int32_t(divisorStep),
                reinterpret_cast<const float*>(dividend.row(0)), int32_t(dividendStep),
                reinterpret_cast<float*>(dst.row(0)), int32_t(dstStep), QvxSize{width, height});
    if (qvxfuzz::mxcsrControl() != control)
        qvxfuzz::fail("the floating-point control bits changed");
    qvx::setPathIndexForTesting(qvx::PathBase);

    if (status != wantStatus) qvxfuzz::fail("status differs from the model's");
    for (int y = 0; y < height; ++y) {
        const std::vector<float> got = floatsAt(dst.row(size_t(y)), size_t(width));
        qvxfuzz::expectSameBits("quotient", got.data(), want[size_t(y)].quotients.data(),
                                got.size());
    }
    if (!divisor.gapsIntact() || !dividend.gapsIntact() || !ownDst.gapsIntact())
        qvxfuzz::fail("bytes between or around the rows changed");
    // An image that served as the destination may change inside its rows, so for it only the gap
    // check above applies.
    if (mode != InPlace::OverDivisor &&
        std::memcmp(divisor.data(), divisorBefore.data(), divisor.size()) != 0)
        qvxfuzz::fail("the divisor image changed");
    if (mode != InPlace::OverDividend &&
        std::memcmp(dividend.data(), dividendBefore.data(), dividend.size()) != 0)
        qvxfuzz::fail("the dividend image changed");
    return 0;
}
