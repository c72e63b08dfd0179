// One row kernel call as the fuzz input describes it, checked against a
// model: the length, where each row starts (0 to 15 bytes past a 64-byte
// boundary), in-place use where the element types allow it, the MXCSR
// controls (rounding, denormals-are-zero, flush-to-zero) and every
// element's bytes.
#ifndef QVX_TESTS_FUZZ_ROW_FUZZ_H
#define QVX_TESTS_FUZZ_ROW_FUZZ_H

#include <cstdint>
#include <cstring>
#include <vector>
#include <xmmintrin.h>

#include "tests/fuzz/fuzz_support.h"
#include "tests/support/row_sweep.h"
#include "tests/support/scoped_mxcsr.h"

namespace qvxfuzz {

// The MXCSR controls a byte picks: rounding, denormals-are-zero,
// flush-to-zero.
inline uint32_t controlsOf(uint8_t pick) {
    uint32_t csr = uint32_t(pick & 3) << 13;
    if (pick & 4) csr |= 0x0040u;  // denormals are zero
    if (pick & 8) csr |= 0x8000u;  // flush to zero
    return csr;
}
// Those controls for the lifetime of the object, the exception masks kept;
// the flags are cleared, so that a kernel's own settling shows.
struct ScopedControls : qvxtest::ScopedMxcsr {
    explicit ScopedControls(uint8_t pick) : ScopedMxcsr(controlsOf(pick), ~0x1F80u) {}
};

template <class T>
std::vector<T> valuesAt(const unsigned char* row, size_t count) {
    std::vector<T> v(count);
    std::memcpy(v.data(), row, count * sizeof(T));
    return v;
}

// kernel(const Div*, const Num*, Dst*, int32_t) -> int32_t;
// model(const std::vector<Div>&, const std::vector<Num>&, qvxtest::RowAddresses)
//   -> qvxtest::RowResult<Dst>. With resultIsFlag only zero and non-zero are compared.
template <class Div, class Num, class Dst, class Kernel, class Model>
void fuzzRow(Input& in, int maxLen, bool resultIsFlag, Kernel kernel, Model model) {
    const int len = in.range(1, maxLen);
    const size_t n = size_t(len);
    const size_t divisorOffset = size_t(in.range(0, 15)), dividendOffset = size_t(in.range(0, 15)),
                 dstOffset = size_t(in.range(0, 15));
    InPlace mode = InPlace(in.range(0, 2));
    if (mode == InPlace::OverDivisor && sizeof(Div) != sizeof(Dst)) mode = InPlace::No;
    if (mode == InPlace::OverDividend && sizeof(Num) != sizeof(Dst)) mode = InPlace::No;
    const uint8_t controls = in.byte();

    Buffer divisor(divisorOffset, n * sizeof(Div), n * sizeof(Div), 1);
    Buffer dividend(dividendOffset, n * sizeof(Num), n * sizeof(Num), 1);
    Buffer ownDst(dstOffset, n * sizeof(Dst), n * sizeof(Dst), 1);
    for (size_t i = 0; i < n * sizeof(Div); ++i) divisor.row(0)[i] = in.byte();
    for (size_t i = 0; i < n * sizeof(Num); ++i) dividend.row(0)[i] = in.byte();
    unsigned char* dst = mode == InPlace::OverDivisor    ? divisor.row(0)
                         : mode == InPlace::OverDividend ? dividend.row(0)
                                                         : ownDst.row(0);
    const std::vector<Div> d = valuesAt<Div>(divisor.row(0), n);
    const std::vector<Num> v = valuesAt<Num>(dividend.row(0), n);

    qvxtest::RowResult<Dst> want;
    int32_t got;
    uint32_t controlBefore, controlAfter;
    {
        ScopedControls scoped(controls);
        want = model(d, v,
                     qvxtest::RowAddresses{uintptr_t(divisor.row(0)), uintptr_t(dividend.row(0)),
                                           uintptr_t(dst)});
        controlBefore = mxcsrControl();
        got = kernel(reinterpret_cast<const Div*>(divisor.row(0)),
                     reinterpret_cast<const Num*>(dividend.row(0)), reinterpret_cast<Dst*>(dst),
                     int32_t(len));
        controlAfter = mxcsrControl();
    }
    if (controlAfter != controlBefore) fail("the floating-point control bits changed");
    if (resultIsFlag ? (got != 0) != (want.result != 0) : got != want.result) {
        std::fprintf(stderr, "result %d, the model gives %d\n", got, want.result);
        fail("result differs from the model's");
    }
    const std::vector<Dst> q = valuesAt<Dst>(dst, n);
    expectSameBits("quotient", q.data(), want.quotients.data(), n);
    if (!divisor.gapsIntact() || !dividend.gapsIntact() || !ownDst.gapsIntact())
        fail("bytes around the rows changed");
    if (mode != InPlace::OverDivisor && std::memcmp(divisor.row(0), d.data(), n * sizeof(Div)) != 0)
        fail("the divisor row changed");
    if (mode != InPlace::OverDividend &&
        std::memcmp(dividend.row(0), v.data(), n * sizeof(Num)) != 0)
        fail("the dividend row changed");
}

}  // namespace qvxfuzz

#endif
