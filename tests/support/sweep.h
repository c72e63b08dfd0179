// The one check-and-sweep body for row kernels of any element types: runs
// a kernel over lengths and row placements (odd byte addresses included,
// rows against protected pages, in place where the types allow) and
// compares every result bit for bit with a model, the kernel's result, the
// sources and the bytes around every row. row_sweep.h, complex_sweep.h and
// typed_row_sweep.h give it values and options for their kernels.
#ifndef QVX_TESTS_SWEEP_H
#define QVX_TESTS_SWEEP_H

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <qvx/kernels_f32.h>
#include <qvx/kernels_f64_s32.h>

#include "tests/support/bits.h"
#include "tests/support/guarded_row.h"

namespace qvxtest {

// Where the kernel sees the rows; grouping depends on alignment, so models
// get them.
struct RowAddresses {
    uintptr_t divisor, dividend, dst;
};

// Which source, if any, the destination is. The values are those the fuzz
// targets draw from a byte.
enum class InPlace { No = 0, OverDivisor = 1, OverDividend = 2 };

struct RowLayout {
    Placement divisor, dividend, dst;
    InPlace inPlace = InPlace::No;
};

inline std::string describePlacement(Placement p) {
    return (p.anchor == Anchor::Start ? "start+" : "end-") + std::to_string(p.offset);
}
inline std::string describe(const RowLayout& l) {
    std::string s = "divisor " + describePlacement(l.divisor) + ", dividend " +
                    describePlacement(l.dividend) + ", dst ";
    if (l.inPlace == InPlace::OverDivisor) return s + "= divisor";
    if (l.inPlace == InPlace::OverDividend) return s + "= dividend";
    return s + describePlacement(l.dst);
}

// What a model gives for a row: every quotient and the kernel's result.
template <class Dst>
struct RowResult {
    std::vector<Dst> quotients;
    int32_t result;
};

inline std::string hex64(uint64_t u) {
    char s[24];
    std::snprintf(s, sizeof s, "0x%016" PRIX64, u);
    return s;
}
inline std::string show(float v) { return hexOf(v); }
inline std::string show(const QvxComplexF32& v) {
    return "(" + show(v.re) + ", " + show(v.im) + ")";
}
inline std::string show(double v) { return hex64(bitsOf(v)); }
inline std::string show(const QvxComplexF64& v) { return show(v.re) + " + " + show(v.im) + "i"; }
inline std::string show(int32_t v) { return std::to_string(v); }
inline std::string show(int16_t v) { return std::to_string(v); }

template <class T>
bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class Div, class Num, class Dst>
struct RowKernelOf {
    using Kernel = std::function<int32_t(const Div*, const Num*, Dst*, int32_t)>;
    using Model = std::function<RowResult<Dst>(const std::vector<Div>&, const std::vector<Num>&,
                                               const RowAddresses&)>;
    using Fill = std::function<void(std::vector<Div>&, std::vector<Num>&)>;
};

struct RowSweepOptions {
    int minLen = 1;
    int maxLen = 40;
    std::vector<size_t> divisorOffsets, dividendOffsets, dstOffsets;
    // Bytes between each row's end and the trailing guard page.
    std::vector<size_t> endSlacks;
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
void checkRowOf(const typename RowKernelOf<Div, Num, Dst>::Kernel& kernel,
                const typename RowKernelOf<Div, Num, Dst>::Model& model,
                const std::vector<Div>& divisor, const std::vector<Num>& dividend,
                const RowLayout& layout, bool resultIsFlag) {
    const size_t len = divisor.size();
    const size_t dBytes = len * sizeof(Div), nBytes = len * sizeof(Num), qBytes = len * sizeof(Dst);
    GuardedArena &ad = sweepArena(0), &an = sweepArena(1), &aq = sweepArena(2);
    unsigned char* d = ad.place(layout.divisor, dBytes);
    unsigned char* n = an.place(layout.dividend, nBytes);
    unsigned char* q = layout.inPlace == InPlace::OverDivisor    ? d
                       : layout.inPlace == InPlace::OverDividend ? n
                                                                 : aq.place(layout.dst, qBytes);
    ad.fillAround(d, dBytes);
    an.fillAround(n, nBytes);
    if (layout.inPlace == InPlace::No) aq.fillAround(q, qBytes);
    std::memcpy(d, divisor.data(), dBytes);
    std::memcpy(n, dividend.data(), nBytes);

    const RowAddresses at{uintptr_t(d), uintptr_t(n), uintptr_t(q)};
    const RowResult<Dst> want = model(divisor, dividend, at);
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
        ASSERT_TRUE(sameBits(qi, want.quotients[i]))
            << "element " << i << ": " << show(dividend[i]) << " / " << show(divisor[i]) << " gave "
            << show(qi) << ", the model " << show(want.quotients[i]);
    }
    if (layout.inPlace != InPlace::OverDivisor) {
        ASSERT_EQ(0, std::memcmp(d, divisor.data(), dBytes)) << "the divisor row changed";
    }
    if (layout.inPlace != InPlace::OverDividend) {
        ASSERT_EQ(0, std::memcmp(n, dividend.data(), nBytes)) << "the dividend row changed";
    }
    ASSERT_TRUE(ad.intactAround(d, dBytes)) << "bytes around the divisor row changed";
    ASSERT_TRUE(an.intactAround(n, nBytes)) << "bytes around the dividend row changed";
    if (layout.inPlace == InPlace::No) {
        ASSERT_TRUE(aq.intactAround(q, qBytes)) << "bytes around the destination row changed";
    }
}

// Every length at every combination of start offsets (rows anchored at the
// leading guard page; in place over each source whose element size matches
// the destination's, at the first destination offset only), then at every
// combination of end slacks.
template <class Div, class Num, class Dst>
void sweepRowsOf(const typename RowKernelOf<Div, Num, Dst>::Kernel& kernel,
                 const typename RowKernelOf<Div, Num, Dst>::Model& model,
                 const typename RowKernelOf<Div, Num, Dst>::Fill& fill, const RowSweepOptions& o) {
    std::vector<InPlace> modes{InPlace::No};
    if (sizeof(Div) == sizeof(Dst)) modes.push_back(InPlace::OverDivisor);
    if (sizeof(Num) == sizeof(Dst)) modes.push_back(InPlace::OverDividend);
    const auto run = [&](int len, const RowLayout& layout) {
        std::vector<Div> d(static_cast<size_t>(len));
        std::vector<Num> n(static_cast<size_t>(len));
        fill(d, n);
        checkRowOf<Div, Num, Dst>(kernel, model, d, n, layout, o.resultIsFlag);
    };
    for (int len = o.minLen; len <= o.maxLen; ++len) {
        for (size_t od : o.divisorOffsets)
            for (size_t on : o.dividendOffsets)
                for (size_t oq : o.dstOffsets)
                    for (InPlace mode : modes) {
                        if (mode != InPlace::No && oq != o.dstOffsets.front()) continue;
                        run(len,
                            {{Anchor::Start, od}, {Anchor::Start, on}, {Anchor::Start, oq}, mode});
                        if (::testing::Test::HasFatalFailure()) return;
                    }
        for (size_t sd : o.endSlacks)
            for (size_t sn : o.endSlacks)
                for (size_t sq : o.endSlacks) {
                    run(len,
                        {{Anchor::End, sd}, {Anchor::End, sn}, {Anchor::End, sq}, InPlace::No});
                    if (::testing::Test::HasFatalFailure()) return;
                }
    }
}

}  // namespace qvxtest

#endif
