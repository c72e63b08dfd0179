// Runs a row kernel of any element types over lengths and row placements
// (odd byte addresses included, rows against protected pages, in place
// where the types allow) and compares every result bit for bit with a
// model. The float-only row_sweep.h does the same for the image kernels.
#ifndef QVX_TESTS_TYPED_ROW_SWEEP_H
#define QVX_TESTS_TYPED_ROW_SWEEP_H

#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>
#include <xmmintrin.h>

#include <qvx/kernels_f64_s32.h>

#include "tests/support/bits.h"
#include "tests/support/guarded_row.h"

namespace qvxtest {

inline std::string hex64(uint64_t u) {
    char s[24];
    std::snprintf(s, sizeof s, "0x%016" PRIX64, u);
    return s;
}
inline std::string show(double v) { return hex64(bitsOf(v)); }
inline std::string show(const QvxComplexF64& v) { return show(v.re) + " + " + show(v.im) + "i"; }
inline std::string show(int32_t v) { return std::to_string(v); }
inline std::string show(int16_t v) { return std::to_string(v); }

template <class T>
bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The rounding mode of MXCSR for the lifetime of the object.
enum class Rounding : uint32_t { Nearest = 0, Down = 1, Up = 2, TowardZero = 3 };
class ScopedRounding {
public:
    explicit ScopedRounding(Rounding r) : saved_(_mm_getcsr()) {
        _mm_setcsr((saved_ & ~0x6000u) | (uint32_t(r) << 13));
    }
    ~ScopedRounding() { _mm_setcsr(saved_); }
    ScopedRounding(const ScopedRounding&) = delete;
    ScopedRounding& operator=(const ScopedRounding&) = delete;

private:
    uint32_t saved_;
};
inline const char* nameOf(Rounding r) {
    switch (r) {
        case Rounding::Nearest:
            return "to nearest";
        case Rounding::Down:
            return "down";
        case Rounding::Up:
            return "up";
        default:
            return "toward zero";
    }
}

template <class Dst>
struct TypedResult {
    std::vector<Dst> out;
    int32_t result;
};

template <class Div, class Num, class Dst>
struct TypedRowKernel {
    using Kernel = std::function<int32_t(const Div*, const Num*, Dst*, int32_t)>;
    // Gets the values and the destination's address (pieces of the row
    // depend on it).
    using Model = std::function<TypedResult<Dst>(const std::vector<Div>&, const std::vector<Num>&,
                                                 uintptr_t dst)>;
    using Fill = std::function<void(std::vector<Div>&, std::vector<Num>&)>;
};

enum class Overlap { None, OverDivisor, OverDividend };

struct TypedLayout {
    Placement divisor, dividend, dst;
    Overlap overlap = Overlap::None;
};

inline std::string describePlacement(Placement p) {
    return (p.anchor == Anchor::Start ? "start+" : "end-") + std::to_string(p.offset);
}
inline std::string describe(const TypedLayout& l) {
    std::string s = "divisor " + describePlacement(l.divisor) + ", dividend " +
                    describePlacement(l.dividend) + ", dst ";
    if (l.overlap == Overlap::OverDivisor) return s + "= divisor";
    if (l.overlap == Overlap::OverDividend) return s + "= dividend";
    return s + describePlacement(l.dst);
}

struct TypedSweepOptions {
    int minLen = 1;
    int maxLen = 40;
    std::vector<size_t> divisorOffsets{0, 8, 1, 4, 3};
    std::vector<size_t> dividendOffsets{0, 8, 2, 5};
    std::vector<size_t> dstOffsets{0, 8, 4, 2, 1, 6, 7};
    // Bytes between each row's end and the trailing guard page.
    std::vector<size_t> endSlacks{0, 1, 2, 4};
    // When the kernel only promises zero or non-zero.
    bool resultIsFlag = false;
};

inline GuardedArena& sweepArena(int which) {
    static GuardedArena arenas[3];
    return arenas[which];
}

// One call, checked: results, the kernel's result, untouched sources and
// untouched bytes around every row.
template <class Div, class Num, class Dst>
void checkTypedRow(const typename TypedRowKernel<Div, Num, Dst>::Kernel& kernel,
                   const typename TypedRowKernel<Div, Num, Dst>::Model& model,
                   const std::vector<Div>& divisor, const std::vector<Num>& dividend,
                   const TypedLayout& layout, bool resultIsFlag) {
    const size_t len = divisor.size();
    const size_t dBytes = len * sizeof(Div), nBytes = len * sizeof(Num), qBytes = len * sizeof(Dst);
    GuardedArena &ad = sweepArena(0), &an = sweepArena(1), &aq = sweepArena(2);
    unsigned char* d = ad.place(layout.divisor, dBytes);
    unsigned char* n = an.place(layout.dividend, nBytes);
    unsigned char* q = layout.overlap == Overlap::OverDivisor    ? d
                       : layout.overlap == Overlap::OverDividend ? n
                                                                 : aq.place(layout.dst, qBytes);
    ad.fillAround(d, dBytes);
    an.fillAround(n, nBytes);
    if (layout.overlap == Overlap::None) aq.fillAround(q, qBytes);
    std::memcpy(d, divisor.data(), dBytes);
    std::memcpy(n, dividend.data(), nBytes);

    const TypedResult<Dst> want = model(divisor, dividend, uintptr_t(q));
    const int32_t got = kernel(reinterpret_cast<const Div*>(d), reinterpret_cast<const Num*>(n),
                               reinterpret_cast<Dst*>(q), int32_t(len));

    SCOPED_TRACE("len " + std::to_string(len) + ", " + describe(layout));
    if (resultIsFlag) {
        ASSERT_EQ(got != 0, want.result != 0) << "result " << got;
    } else {
        ASSERT_EQ(got, want.result);
    }
    for (size_t i = 0; i < len; ++i) {
        Dst qi;
        std::memcpy(&qi, q + i * sizeof(Dst), sizeof qi);
        ASSERT_TRUE(sameBits(qi, want.out[i]))
            << "element " << i << ": " << show(dividend[i]) << " / " << show(divisor[i]) << " gave "
            << show(qi) << ", the model " << show(want.out[i]);
    }
    if (layout.overlap != Overlap::OverDivisor) {
        ASSERT_EQ(0, std::memcmp(d, divisor.data(), dBytes)) << "the divisor row changed";
    }
    if (layout.overlap != Overlap::OverDividend) {
        ASSERT_EQ(0, std::memcmp(n, dividend.data(), nBytes)) << "the dividend row changed";
    }
    ASSERT_TRUE(ad.intactAround(d, dBytes)) << "bytes around the divisor row changed";
    ASSERT_TRUE(an.intactAround(n, nBytes)) << "bytes around the dividend row changed";
    if (layout.overlap == Overlap::None) {
        ASSERT_TRUE(aq.intactAround(q, qBytes)) << "bytes around the destination row changed";
    }
}

// Every length at every combination of start offsets (and in place over
// each source whose element size matches the destination's), then at every
// combination of end slacks.
template <class Div, class Num, class Dst>
void sweepTypedRow(const typename TypedRowKernel<Div, Num, Dst>::Kernel& kernel,
                   const typename TypedRowKernel<Div, Num, Dst>::Model& model,
                   const typename TypedRowKernel<Div, Num, Dst>::Fill& fill,
                   const TypedSweepOptions& o) {
    std::vector<Overlap> overlaps{Overlap::None};
    if (sizeof(Div) == sizeof(Dst)) overlaps.push_back(Overlap::OverDivisor);
    if (sizeof(Num) == sizeof(Dst)) overlaps.push_back(Overlap::OverDividend);
    const auto run = [&](int len, const TypedLayout& layout) {
        std::vector<Div> d(static_cast<size_t>(len));
        std::vector<Num> n(static_cast<size_t>(len));
        fill(d, n);
        checkTypedRow<Div, Num, Dst>(kernel, model, d, n, layout, o.resultIsFlag);
    };
    for (int len = o.minLen; len <= o.maxLen; ++len) {
        for (size_t od : o.divisorOffsets)
            for (size_t on : o.dividendOffsets)
                for (size_t oq : o.dstOffsets)
                    for (Overlap mode : overlaps) {
                        if (mode != Overlap::None && oq != o.dstOffsets.front()) continue;
                        run(len,
                            {{Anchor::Start, od}, {Anchor::Start, on}, {Anchor::Start, oq}, mode});
                        if (::testing::Test::HasFatalFailure()) return;
                    }
        for (size_t sd : o.endSlacks)
            for (size_t sn : o.endSlacks)
                for (size_t sq : o.endSlacks) {
                    run(len,
                        {{Anchor::End, sd}, {Anchor::End, sn}, {Anchor::End, sq}, Overlap::None});
                    if (::testing::Test::HasFatalFailure()) return;
                }
    }
}

}  // namespace qvxtest

#endif
