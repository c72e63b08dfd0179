// <qvx/qvx.hpp> against the C calls it wraps: the same bits and statuses on
// every path, the argument order, its own refusals, the error machinery,
// the views, the throwing twins, the reciprocal owner and the guards.
#include <array>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <qvx/qvx.hpp>

#include "core/host_arch.h"
#include "tests/support/bits.h"
#include "tests/support/runnable.h"

namespace {

using namespace qvxtest;
using cview = qvx::image_view<const float>;
using view = qvx::image_view<float>;

// The const/mutable rule on the overload set: a mutable view goes where a
// const one is read, never the reverse, and a destination must be mutable.
template <class D, class N, class Q, class = void>
struct divides : std::false_type {};
// The call is only examined as an unevaluated operand, so no division runs. The third argument is
// the destination, which is why the refused case below differs from the accepted ones in its last
// type.
template <class D, class N, class Q>
struct divides<
    D, N, Q,
    std::void_t<decltype(qvx::divide(std::declval<D>(), std::declval<N>(), std::declval<Q>()))>>
    : std::true_type {};
static_assert(divides<view, view, view>::value, "mutable sources are read");
static_assert(divides<cview, cview, view>::value, "const sources");
// The refusal has to come from the signature of qvx::divide. An error raised inside a function
// body is not a substitution failure, so the trait would stay true and this assertion would fail.
static_assert(!divides<cview, cview, cview>::value, "a const destination is refused");
static_assert(std::is_convertible_v<view, cview>, "mutable to const");
static_assert(!std::is_convertible_v<cview, view>, "never const to mutable");
static_assert(!std::is_constructible_v<view, const std::vector<float>&, int32_t, int32_t>,
              "a const buffer gives only const views");
// Two copies would both own one C handle. The noexcept move lets standard containers relocate
// reciprocals when they grow.
static_assert(!std::is_copy_constructible_v<qvx::reciprocal> &&
                  std::is_nothrow_move_constructible_v<qvx::reciprocal>,
              "the reciprocal is move-only");

// Bits of n floats at p.
std::vector<uint32_t> bits(const float* p, std::size_t n) {
    // Copying the representation lets the tests compare integers. As floats, a NaN would differ
    // from itself and the two zeros would compare equal, so results could be reported wrong, or
    // right, by mistake.
    std::vector<uint32_t> b(n);
    std::memcpy(b.data(), p, n * sizeof(float));
    return b;
}

// Values that tell the kernels apart: ordinary quotients, zero divisors of
// both signs, NaNs, infinities, denormals, near-overflow.
float operand(int i, bool divisor) {
    static const uint32_t special[] = {0x00000000, 0x80000000, 0x7FC00001, 0xFF800000,
                                       0x00000123, 0x7F000000, 0x3F800000, 0xC0490FDB};
    // Indices 3, 8, 13 and so on get a special value in both operands, with the divisor's entry
    // three places ahead so that the pairs differ. At i = 28, i / 5 is 5: the divisor takes entry
    // (5 + 3) % 8 = 0, a zero, and the dividend entry 5. The pairs repeat after 40 indices, so an
    // image needs at least 29 elements to contain a zero divisor.
    if (i % 5 == 3) return floatOf(special[(i / 5 + (divisor ? 3 : 0)) % 8]);
    // Ordinary divisors run from 0.37 to 0.37 + 22 * 1.31 = 29.19 and are not zero. Dividends fall
    // by 7.5 per index; the largest layout has 750 elements, so the last one is 12750 - 749 * 7.5
    // = 7132.5 and they stay positive.
    return divisor ? 0.37f + float(i % 23) * 1.31f : 12750.0f - float(i) * 7.5f;
}

// One layout: region, each image's step and first element's offset (in
// elements, so the rows start at different residues).
struct Layout {
    int32_t width, height;
    // Elements added after each row. With width 3 and no padding the step is 12 bytes, so row 1
    // starts 12 bytes after row 0 and has another residue modulo 16.
    int32_t padDivisor, padDividend, padDst;
    int32_t offDivisor, offDividend, offDst;
};
// The widths include rows shorter than a four-float vector (1 and 3), exact multiples (16 and 64),
// one element over (17 and 33) and two over (250 = 62 * 4 + 2). The 1x1 and 3x2 layouts are too
// small to hold a zero divisor from operand().
const Layout kLayouts[] = {
    {1, 1, 0, 0, 0, 0, 0, 0},  {3, 2, 0, 0, 0, 1, 2, 3},    {16, 3, 1, 0, 5, 0, 3, 1},
    {33, 4, 7, 2, 0, 2, 1, 0}, {64, 2, 0, 0, 0, 0, 0, 0},   {17, 5, 3, 3, 3, 7, 6, 5},
    {8, 9, 8, 1, 2, 4, 4, 4},  {250, 3, 11, 0, 6, 1, 0, 7},
};

// Owns the three buffers of one division. The views below point into these vectors, so they are
// valid only while the object lives and its vectors are not resized.
struct Images {
    std::vector<float> divisor, dividend, dst;
    Layout l;
    // size() reads l, which is declared after the vectors and therefore initialized after them.
    // Sizing the vectors in the initializer list instead of the body would read l before it has a
    // value.
    explicit Images(const Layout& layout) : l(layout) {
        divisor.assign(size(l.padDivisor, l.offDivisor), 0.0f);
        dividend.assign(size(l.padDividend, l.offDividend), 0.0f);
        // The whole destination, lead-in and padding included, starts from one marker pattern. An
        // element that one twin writes and the other leaves alone then shows up when the full
        // vectors are compared.
        dst.assign(size(l.padDst, l.offDst), floatOf(0x7F80DEAD));
        for (int32_t y = 0; y < l.height; ++y)
            for (int32_t x = 0; x < l.width; ++x) {
                // i numbers the elements of the region without padding, so the operands depend on
                // the position in the region and not on how the image is stored.
                const int i = y * l.width + x;
                // In the 17x5 layout the divisor has offset 7 and padding 3, so element (2, 1) is
                // stored at 7 + 1 * 20 + 2 = 29.
                divisor[std::size_t(l.offDivisor + y * (l.width + l.padDivisor) + x)] =
                    operand(i, true);
                dividend[std::size_t(l.offDividend + y * (l.width + l.padDividend) + x)] =
                    operand(i, false);
            }
    }
    std::size_t size(int32_t pad, int32_t off) const {
        // The last row's padding is counted too, so a write past the end of that row still lands
        // in memory that the comparison covers, provided the image has padding.
        return std::size_t(off + l.height * (l.width + pad));
    }
    // Steps are in bytes, with 4 for the size of a float: width 16 and padding 5 give (16 + 5) * 4
    // = 84.
    int32_t step(int32_t pad) const { return (l.width + pad) * 4; }
    cview divisorView() const {
        return cview(divisor.data() + l.offDivisor, l.width, l.height, step(l.padDivisor));
    }
    cview dividendView() const {
        return cview(dividend.data() + l.offDividend, l.width, l.height, step(l.padDividend));
    }
    // Not const, unlike the two source views, because it hands out a mutable view of dst.
    view dstView() { return view(dst.data() + l.offDst, l.width, l.height, step(l.padDst)); }
};

// Names a layout in failure traces, with divisor, dividend and destination in that order. The
// second layout reads "3x2 pads 0/0/0 offsets 1/2/3".
std::string describe(const Layout& l) {
    return std::to_string(l.width) + "x" + std::to_string(l.height) + " pads " +
           std::to_string(l.padDivisor) + "/" + std::to_string(l.padDividend) + "/" +
           std::to_string(l.padDst) + " offsets " + std::to_string(l.offDivisor) + "/" +
           std::to_string(l.offDividend) + "/" + std::to_string(l.offDst);
}

// A replayed call's MXCSR other than the default: toward zero, DAZ, FTZ.
constexpr uint32_t kCsr = 0x1F80 | 0x6000 | 0x0040 | 0x8000;

using CppDivision = PerPath;

// Each C++ division against its C call on twin images: status and every
// byte of the destination, padding included.
TEST_P(CppDivision, GivesTheCCallsBitsAndStatus) {
    const qvx::reciprocal exact = qvx::reciprocal::exact();
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(describe(l));
        // One division in both forms. The members are plain function pointers, so the lambdas
        // cannot capture and receive the images, the reciprocal and the path as arguments; those
        // that need fewer leave the parameter unnamed.
        struct Call {
            const char* what;
            std::error_code (*cpp)(Images&, const qvx::reciprocal&, int32_t);
            qvxStatus (*c)(Images&, const qvx::reciprocal&, int32_t);
        };
        const Call calls[] = {
            {"divide",
             [](Images& m, const qvx::reciprocal&, int32_t) {
                 return qvx::divide(m.dividendView(), m.divisorView(), m.dstView());
             },
             [](Images& m, const qvx::reciprocal&, int32_t) {
                 const view q = m.dstView();
                 // The C call takes the divisor first and each pointer with its own step, the
                 // reverse of the C++ operand order above. Making the two sides look alike would
                 // swap the operands of one.
                 return qvxiDiv(m.divisorView().data(), m.divisorView().step(),
                                m.dividendView().data(), m.dividendView().step(), q.data(),
                                q.step(), q.size());
             }},
            {"divide_parallel",
             [](Images& m, const qvx::reciprocal&, int32_t) {
                 // Both sides ask for three threads. The layouts have one to nine rows, so some
                 // calls have fewer rows than threads.
                 return qvx::divide_parallel(m.dividendView(), m.divisorView(), m.dstView(), 3);
             },
             [](Images& m, const qvx::reciprocal&, int32_t) {
                 const view q = m.dstView();
                 return qvxiDivParallel(m.divisorView().data(), m.divisorView().step(),
                                        m.dividendView().data(), m.dividendView().step(), q.data(),
                                        q.step(), q.size(), 3);
             }},
            {"divide_row, first row",
             [](Images& m, const qvx::reciprocal&, int32_t) {
                 // Only row 0 is divided, so in taller layouts the rows below it must keep the
                 // marker on both sides.
                 return qvx::divide_row(m.dividendView().row(0), m.divisorView().row(0),
                                        m.dstView().row(0));
             },
             [](Images& m, const qvx::reciprocal&, int32_t) {
                 return qvxDivVec(m.divisorView().data(), m.dividendView().data(),
                                  m.dstView().data(), m.l.width);
             }},
            {"divide_replay, exact reciprocal",
             [](Images& m, const qvx::reciprocal& r, int32_t path) {
                 return qvx::divide_replay(path, r, m.dividendView(), m.divisorView(), m.dstView());
             },
             [](Images& m, const qvx::reciprocal& r, int32_t path) {
                 const view q = m.dstView();
                 // The null stands for residues that are not given, and must match what the C++
                 // call does when its row_residues argument is left out.
                 return qvxiDivReplay(path, r.get(), nullptr, m.divisorView().data(),
                                      m.divisorView().step(), m.dividendView().data(),
                                      m.dividendView().step(), q.data(), q.step(), q.size());
             }},
            {"divide_replay at residues 4, 8, 12",
             [](Images& m, const qvx::reciprocal& r, int32_t path) {
                 return qvx::divide_replay(path, r, m.dividendView(), m.divisorView(), m.dstView(),
                                           qvx::row_residues{4, 8, 12});
             },
             [](Images& m, const qvx::reciprocal& r, int32_t path) {
                 const view q = m.dstView();
                 // The C call takes the residues by pointer. The three values differ, so two
                 // fields exchanged between the layers can show in the result, which equal values
                 // would hide.
                 const QvxRowResidues at{4, 8, 12};
                 return qvxiDivReplay(path, r.get(), &at, m.divisorView().data(),
                                      m.divisorView().step(), m.dividendView().data(),
                                      m.dividendView().step(), q.data(), q.step(), q.size());
             }},
            {"divide_row_replay",
             [](Images& m, const qvx::reciprocal& r, int32_t path) {
                 return qvx::divide_row_replay(path, r, m.dividendView().row(0),
                                               m.divisorView().row(0), m.dstView().row(0));
             },
             [](Images& m, const qvx::reciprocal& r, int32_t path) {
                 return qvxDivVecReplay(path, r.get(), nullptr, m.divisorView().data(),
                                        m.dividendView().data(), m.dstView().data(), m.l.width);
             }},
            {"divide_replay_parallel at residues 4, 8, 12",
             [](Images& m, const qvx::reciprocal& r, int32_t path) {
                 return qvx::divide_replay_parallel(path, r, m.dividendView(), m.divisorView(),
                                                    m.dstView(), 3, qvx::row_residues{4, 8, 12});
             },
             [](Images& m, const qvx::reciprocal& r, int32_t path) {
                 const view q = m.dstView();
                 const QvxRowResidues at{4, 8, 12};
                 return qvxiDivReplayParallel(path, r.get(), &at, m.divisorView().data(),
                                              m.divisorView().step(), m.dividendView().data(),
                                              m.dividendView().step(), q.data(), q.step(), q.size(),
                                              3);
             }},
            {"divide_replay_with_csr, toward zero with DAZ and FTZ",
             [](Images& m, const qvx::reciprocal& r, int32_t path) {
                 return qvx::divide_replay_with_csr(path, r, kCsr, m.dividendView(),
                                                    m.divisorView(), m.dstView());
             },
             [](Images& m, const qvx::reciprocal& r, int32_t path) {
                 const view q = m.dstView();
                 // The control word travels as an argument to both calls; the test itself does not
                 // load it into MXCSR.
                 return qvxiDivReplayWithCsr(path, r.get(), nullptr, kCsr, m.divisorView().data(),
                                             m.divisorView().step(), m.dividendView().data(),
                                             m.dividendView().step(), q.data(), q.step(), q.size());
             }},
            {"divide_row_replay_with_csr at residues 12, 0, 4",
             [](Images& m, const qvx::reciprocal& r, int32_t path) {
                 return qvx::divide_row_replay_with_csr(path, r, kCsr, m.dividendView().row(0),
                                                        m.divisorView().row(0), m.dstView().row(0),
                                                        qvx::row_residues{12, 0, 4});
             },
             [](Images& m, const qvx::reciprocal& r, int32_t path) {
                 const QvxRowResidues at{12, 0, 4};
                 return qvxDivVecReplayWithCsr(path, r.get(), &at, kCsr, m.divisorView().data(),
                                               m.dividendView().data(), m.dstView().data(),
                                               m.l.width);
             }},
        };
        for (const Call& call : calls) {
            SCOPED_TRACE(call.what);
            // Each side gets its own images, built from the same layout and therefore identical at
            // the start. They are made anew for each call, so no result of an earlier division can
            // be mistaken for this one's.
            Images cpp(l), c(l);
            const std::error_code ec = call.cpp(cpp, exact, int32_t(path()));
            const qvxStatus want = call.c(c, exact, int32_t(path()));
            EXPECT_EQ(ec.value(), want);
            // Success is the default std::error_code, which belongs to the system category, so the
            // library's category is expected only for other statuses. Categories are compared by
            // address because that is their identity.
            if (want != qvxStsOk) {
                EXPECT_EQ(&ec.category(), &qvx::category());
            }
            EXPECT_EQ(bits(cpp.dst.data(), cpp.dst.size()), bits(c.dst.data(), c.dst.size()));
        }
    }
}
// A TEST_P body runs only for instantiated parameters; without this line the comparisons above
// would not be executed.
QVX_INSTANTIATE_PER_PATH(CppDivision);

// The argument order: dividend first, as the quotient reads. A swap shows
// in a quotient that is not symmetric.
TEST(CppDivision, DividendComesFirst) {
    // 12750 / 204 is 62.5 and 1 / 4 is 0.25, while swapped operands would give about 0.016 and 4.
    // The float results are checked with a tolerance because this test does not choose a path.
    std::vector<float> n{12750.0f, 1.0f}, d{204.0f, 4.0f}, q(2);
    EXPECT_EQ(qvx::divide(cview(n, 2, 1), cview(d, 2, 1), view(q, 2, 1)), std::error_code());
    EXPECT_NEAR(q[0], 62.5f, 1e-3f);
    EXPECT_NEAR(q[1], 0.25f, 1e-6f);
    EXPECT_FALSE(qvx::divide_row(n, d, q));
    EXPECT_NEAR(q[1], 0.25f, 1e-6f);
    // In double the quotients 1 / 4 and 9 / 3 are exactly representable, so they are compared for
    // equality.
    std::vector<double> nd{1.0, 9.0}, dd{4.0, 3.0}, qd(2);
    EXPECT_FALSE(qvx::divide_row(nd, dd, qd));
    EXPECT_EQ(qd, (std::vector<double>{0.25, 3.0}));
    // The temporary vector lives until the end of the full expression, so the span made from it
    // stays valid during the call. The quotients are 3 / 4 = 0.75 and 3 / 1.5 = 2.
    EXPECT_FALSE(qvx::divide_scalar_by_row(3.0f, std::vector<float>{4.0f, 1.5f}, q));
    EXPECT_NEAR(q[0], 0.75f, 1e-6f);
    EXPECT_NEAR(q[1], 2.0f, 1e-6f);
}

// The domain's bits through the layer are the C call's, in the quotient's
// operand order: 2 / inf and 3e38 / 0.7 leave the domain on some paths,
// inf / 2 on none; a refused call leaves `domain` alone.
TEST(CppDivision, DomainBitsAreTheCCalls) {
    const float inf = std::numeric_limits<float>::infinity();
    // Read as 2x2 images with 8-byte steps: 2 / inf and 3e38 / 0.7 in the first row, inf / 2 and 1
    // / 0 in the second. 3e38 / 0.7 is about 4.3e38, above the largest float of about 3.4e38.
    std::vector<float> n{2.0f, 3e38f, inf, 1.0f}, d{inf, 0.7f, 2.0f, 0.0f}, q(4), qc(4);
    // Both words start from the same marker, so a word written by only one of the two calls is
    // found when they are compared.
    uint32_t domain = 0xDEAD, want = 0xDEAD;
    const qvxStatus s =
        qvxiDivParallelDomain(d.data(), 8, n.data(), 8, qc.data(), 8, {2, 2}, 2, &want);
    // The domain word comes before the thread count in the C++ call, whereas the C call takes its
    // pointer last.
    EXPECT_EQ(qvx::divide_parallel_domain(cview(n, 2, 2), cview(d, 2, 2), view(q, 2, 2), domain, 2),
              qvx::to_error_code(s));
    EXPECT_EQ(domain, want);
    EXPECT_EQ(0, std::memcmp(q.data(), qc.data(), 16));
    uint32_t untouched = 0xDEAD;
    // The divisor has one row against two, so the layer refuses before it reaches the C call.
    EXPECT_EQ(qvx::divide_parallel_domain(cview(n, 2, 2), cview(d, 2, 1), view(q, 2, 2), untouched),
              qvx::errc::bad_size);
    EXPECT_EQ(untouched, 0xDEADu);

    // Returns instead of skipping, because the checks above have already run and their result
    // should count.
    if (!hostRuns(qvxFeatSse2)) return;  // the replays need SSE2
    const qvx::reciprocal exact = qvx::reciprocal::exact();
    for (int32_t path = 0; path < qvx::path_count(); ++path) {
        SCOPED_TRACE(path);
        // Markers and quotients are reset for each path; otherwise a call that wrote nothing could
        // pass on the values of the path before it.
        domain = want = 0xDEAD;
        std::fill(q.begin(), q.end(), 0.0f);
        std::fill(qc.begin(), qc.end(), 0.0f);
        const qvxStatus r = qvxiDivReplayParallelDomain(
            path, exact.get(), nullptr, d.data(), 8, n.data(), 8, qc.data(), 8, {2, 2}, 2, &want);
        EXPECT_EQ(qvx::divide_replay_parallel_domain(path, exact, cview(n, 2, 2), cview(d, 2, 2),
                                                     view(q, 2, 2), domain, 2),
                  qvx::to_error_code(r));
        EXPECT_EQ(domain, want);
        EXPECT_EQ(0, std::memcmp(q.data(), qc.data(), 16));
    }
    untouched = 0xDEAD;
    // Here the sizes agree and the refusal comes from the thread count of -1. The domain word must
    // stay untouched in this case as well.
    EXPECT_EQ(qvx::divide_replay_parallel_domain(0, exact, cview(n, 2, 2), cview(d, 2, 2),
                                                 view(q, 2, 2), untouched, -1),
              qvx::errc::out_of_range);
    EXPECT_EQ(untouched, 0xDEADu);
}

// The further kernels against their C calls, on rows with zero divisors
// and without; zero_divisor stands for any non-zero kernel result.
TEST(CppKernels, GiveTheCCallsBitsAndZeroDivisorStatus) {
    for (const bool withZero : {false, true}) {
        SCOPED_TRACE(withZero ? "a zero divisor" : "no zero divisor");
        // 37 is not a multiple of 2, 4, 8 or 16, so a loop over vectors of those sizes leaves a
        // remainder to handle.
        const int n = 37;
        const std::error_code flagged = qvx::errc::zero_divisor;
        // The kernels return an int32_t flag and not a qvxStatus. Any non-zero flag becomes
        // zero_divisor and zero becomes the default code, which is what the layer is expected to
        // return.
        auto want = [&](int32_t r) { return r ? flagged : std::error_code(); };

        std::vector<double> dd(n), nd(n), qd(n), ed(n);
        std::vector<std::complex<double>> dc(n), nc(n), qc(n), ec(n);
        std::vector<std::complex<float>> df(n), nf(n), qf(n), ef(n);
        std::vector<float> ds(n), qs(n), es(n);
        std::vector<int32_t> di(n), ni(n), qi(n), ei(n);
        std::vector<int16_t> dh(n), qh(n), eh(n);
        for (int i = 0; i < n; ++i) {
            // v runs from 1.5 to 28.5, so no divisor built from it is zero before the zeros are
            // planted below. w falls from 100 to -17 and changes sign between i = 30 and i = 31,
            // so quotients of both signs occur.
            const double v = 1.5 + i * 0.75, w = 100.0 - i * 3.25;
            dd[i] = v, nd[i] = w;
            dc[i] = {v, -0.5 * v}, nc[i] = {w, 2.0};
            df[i] = {float(v), float(0.25 * w)}, nf[i] = {float(w), -1.0f};
            ds[i] = float(v);
            di[i] = 3 + i, ni[i] = 100000 - 977 * i, dh[i] = int16_t(2 + i);
        }
        // The zeros sit at different positions, and the float row gets a negative zero, which must
        // count as a zero divisor too. Assigning a real zero to a complex element clears both of
        // its parts.
        if (withZero) dd[5] = 0.0, dc[9] = 0.0, df[30] = 0.0f, ds[2] = -0.0f, di[7] = 0, dh[8] = 0;

        // The two sides of EXPECT_EQ may be evaluated in either order. That does no harm because
        // the layer writes qd and the kernel writes ed.
        EXPECT_EQ(qvx::divide_row(nd, dd, qd), want(divRowF64(dd.data(), nd.data(), ed.data(), n)));
        EXPECT_EQ(std::memcmp(qd.data(), ed.data(), n * sizeof(double)), 0);
        // std::complex is specified to be laid out as its real part followed by its imaginary
        // part, so these casts let the C structs be read from the same memory.
        EXPECT_EQ(qvx::divide_row(nc, dc, qc),
                  want(divRowComplexF64(reinterpret_cast<const QvxComplexF64*>(dc.data()),
                                        reinterpret_cast<const QvxComplexF64*>(nc.data()),
                                        reinterpret_cast<QvxComplexF64*>(ec.data()), n)));
        EXPECT_EQ(std::memcmp(qc.data(), ec.data(), n * sizeof(qc[0])), 0);
        EXPECT_EQ(qvx::divide_row_rcp(nf, df, qf),
                  want(divRowComplexRcp(reinterpret_cast<const QvxComplexF32*>(df.data()),
                                        reinterpret_cast<const QvxComplexF32*>(nf.data()),
                                        reinterpret_cast<QvxComplexF32*>(ef.data()), n)));
        EXPECT_EQ(std::memcmp(qf.data(), ef.data(), n * sizeof(qf[0])), 0);
        const float three = 3.0f;
        // The C kernel takes the scalar through a pointer and after the divisors; the C++ call
        // takes it by value and first.
        EXPECT_EQ(qvx::divide_scalar_by_row(three, ds, qs),
                  want(divScalarByRowRcp(ds.data(), &three, es.data(), n)));
        EXPECT_EQ(bits(qs.data(), n), bits(es.data(), n));
        EXPECT_EQ(qvx::divide_scaled(ni, di, qi, 2),
                  want(divRowS32Scaled(di.data(), ni.data(), ei.data(), n, 2)));
        EXPECT_EQ(qi, ei);
        // Dividends are 32-bit, divisors and quotients 16-bit. The scale argument is negative here
        // and positive in the call before, so both signs pass through the layer.
        EXPECT_EQ(qvx::divide_scaled(ni, dh, qh, -3),
                  want(divRowS32ByS16Scaled(dh.data(), ni.data(), eh.data(), n, -3)));
        EXPECT_EQ(qh, eh);

        if (!hostRuns(qvxFeatSse2)) continue;  // the replays need SSE2, the guarded kernel SSSE3
        const qvx::reciprocal exact = qvx::reciprocal::exact();
        // A replay reports in two places: its status says whether the call was accepted, and r
        // receives the kernel's flag. That is why qvxStsOk is asserted even with a zero divisor in
        // the row, and the layer has to merge both into one code.
        int32_t r = 0;
        // ef still holds the quotients of the direct kernel, so it is cleared before the C replay
        // fills it.
        std::fill(ef.begin(), ef.end(), std::complex<float>());
        ASSERT_EQ(qvxDivRowComplexRcpReplay(exact.get(), nullptr,
                                            reinterpret_cast<const QvxComplexF32*>(df.data()),
                                            reinterpret_cast<const QvxComplexF32*>(nf.data()),
                                            reinterpret_cast<QvxComplexF32*>(ef.data()), n, &r),
                  qvxStsOk);
        EXPECT_EQ(qvx::divide_row_rcp_replay(exact, nf, df, qf), want(r));
        EXPECT_EQ(std::memcmp(qf.data(), ef.data(), n * sizeof(qf[0])), 0);
        ASSERT_EQ(
            qvxDivScalarByRowRcpReplay(exact.get(), nullptr, ds.data(), &three, es.data(), n, &r),
            qvxStsOk);
        EXPECT_EQ(qvx::divide_scalar_by_row_replay(exact, three, ds, qs), want(r));
        EXPECT_EQ(bits(qs.data(), n), bits(es.data(), n));
        ASSERT_EQ(qvxDivRowComplexGuardedReplay(exact.get(), nullptr,
                                                reinterpret_cast<const QvxComplexF32*>(df.data()),
                                                reinterpret_cast<const QvxComplexF32*>(nf.data()),
                                                reinterpret_cast<QvxComplexF32*>(ef.data()), n, &r),
                  qvxStsOk);
        EXPECT_EQ(qvx::divide_row_guarded_replay(exact, nf, df, qf), want(r));
        EXPECT_EQ(std::memcmp(qf.data(), ef.data(), n * sizeof(qf[0])), 0);
        // The same under a named MXCSR.
        ASSERT_EQ(qvxDivRowComplexRcpReplayWithCsr(
                      exact.get(), nullptr, kCsr, reinterpret_cast<const QvxComplexF32*>(df.data()),
                      reinterpret_cast<const QvxComplexF32*>(nf.data()),
                      reinterpret_cast<QvxComplexF32*>(ef.data()), n, &r),
                  qvxStsOk);
        // The layer must pass kCsr on to the C call. The expected flag is again taken from r,
        // because a different control word can change how the kernel judges its operands.
        EXPECT_EQ(qvx::divide_row_rcp_replay_with_csr(exact, kCsr, nf, df, qf), want(r));
        EXPECT_EQ(std::memcmp(qf.data(), ef.data(), n * sizeof(qf[0])), 0);
        ASSERT_EQ(qvxDivScalarByRowRcpReplayWithCsr(exact.get(), nullptr, kCsr, ds.data(), &three,
                                                    es.data(), n, &r),
                  qvxStsOk);
        EXPECT_EQ(qvx::divide_scalar_by_row_replay_with_csr(exact, kCsr, three, ds, qs), want(r));
        EXPECT_EQ(bits(qs.data(), n), bits(es.data(), n));
        ASSERT_EQ(qvxDivRowComplexGuardedReplayWithCsr(
                      exact.get(), nullptr, kCsr, reinterpret_cast<const QvxComplexF32*>(df.data()),
                      reinterpret_cast<const QvxComplexF32*>(nf.data()),
                      reinterpret_cast<QvxComplexF32*>(ef.data()), n, &r),
                  qvxStsOk);
        EXPECT_EQ(qvx::divide_row_guarded_replay_with_csr(exact, kCsr, nf, df, qf), want(r));
        EXPECT_EQ(std::memcmp(qf.data(), ef.data(), n * sizeof(qf[0])), 0);
        // This comparison needs SSSE3 for the direct kernel, so it has its own condition; the
        // guarded replay above has already been compared on a host with SSE2 alone.
        if (hostRuns(qvxFeatSsse3)) {
            EXPECT_EQ(qvx::divide_row_guarded(nf, df, qf),
                      want(divRowComplexGuarded(reinterpret_cast<const QvxComplexF32*>(df.data()),
                                                reinterpret_cast<const QvxComplexF32*>(nf.data()),
                                                reinterpret_cast<QvxComplexF32*>(ef.data()), n)));
            EXPECT_EQ(std::memcmp(qf.data(), ef.data(), n * sizeof(qf[0])), 0);
        }
    }
}

// Every status, written from <qvx/status.h>'s table: its errc value, its
// text, and whether it is a warning or an error.
TEST(CppErrors, EveryStatusMapsToItsErrcMessageAndCondition) {
    // In the rows below a warning has a positive value and an error a negative one, so the flag
    // also records the sign that qvx::failed() must agree with.
    struct Row {
        qvx::errc e;
        int value;
        bool warning;
    };
    const Row rows[] = {
        {qvx::errc::zero_divisor, 6, true},       {qvx::errc::foreign_vendor, 20, true},
        {qvx::errc::unknown_cpu_type, 21, true},  {qvx::errc::cpu_unsupported, 36, true},
        {qvx::errc::bad_size, -6, false},         {qvx::errc::null_ptr, -8, false},
        {qvx::errc::out_of_range, -11, false},    {qvx::errc::bad_step, -14, false},
        {qvx::errc::no_code_path, -16, false},    {qvx::errc::no_sse2, -40, false},
        {qvx::errc::rcp_file_error, -41, false},  {qvx::errc::rcp_bad_format, -42, false},
        {qvx::errc::rcp_bad_version, -43, false}, {qvx::errc::rcp_bad_checksum, -44, false},
        {qvx::errc::rcp_not_tabular, -45, false}, {qvx::errc::rcp_no_wide_form, -46, false},
        {qvx::errc::replay_overlap, -47, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(qvxGetStatusName(r.value));
        // The implicit conversion from the enumerator is itself under test: it needs errc to be
        // registered as an error code enum.
        const std::error_code ec = r.e;
        EXPECT_EQ(ec.value(), r.value);
        EXPECT_EQ(std::string(ec.category().name()), "qvx");
        EXPECT_EQ(ec.message(), qvxGetStatusString(r.value));
        EXPECT_EQ(ec, qvx::to_error_code(r.value));
        // Each code has to match exactly one of the two conditions, so both comparisons are made,
        // not just the expected one.
        EXPECT_EQ(ec == qvx::condition::warning, r.warning);
        EXPECT_EQ(ec == qvx::condition::error, !r.warning);
        // failed() is false for a warning, although the code converts to true below. Callers who
        // test the code alone therefore treat a zero divisor as a failure, and those who use
        // failed() do not.
        EXPECT_EQ(qvx::failed(ec), !r.warning);
        EXPECT_TRUE(bool(ec));  // a warning is still a code to look at
        EXPECT_EQ(qvx::status_name(ec), qvxGetStatusName(r.value));
    }
    EXPECT_EQ(qvx::status_name(qvx::errc::null_ptr), "qvxStsNullPtr");
    EXPECT_EQ(qvx::status_name(std::error_code()), "qvxStsOk");
    // An unlisted value gives an empty name, but its message further down is the C text "unknown
    // status".
    EXPECT_EQ(qvx::status_name(qvx::to_error_code(12345)), "");
    // The category counts, not just the number. Errno values are positive like the warnings here,
    // so a code of another category must not be looked up in the status table, and failed() must
    // not take it for a warning.
    EXPECT_EQ(qvx::status_name(std::make_error_code(std::errc::io_error)), "");
    const std::error_code ok = qvx::to_error_code(qvxStsOk);
    EXPECT_EQ(ok, std::error_code());
    EXPECT_FALSE(qvx::failed(ok));
    EXPECT_NE(ok, qvx::condition::warning);
    EXPECT_NE(ok, qvx::condition::error);
    // The category is asked directly because the success code belongs to the system category,
    // whose own message for 0 is a different text.
    EXPECT_EQ(qvx::category().message(qvxStsOk), qvxGetStatusString(qvxStsOk));
    EXPECT_EQ(qvx::to_error_code(12345).message(), "unknown status");
    // Another library's failure is a failure too.
    EXPECT_TRUE(qvx::failed(std::make_error_code(std::errc::io_error)));
}

TEST(CppErrors, ANullViewGivesNullPtrAndTheCText) {
    // The destination starts at 7, a value that the check at the end must find unchanged in all
    // four elements.
    std::vector<float> n(4, 1.0f), q(4, 7.0f);
    std::error_code ec = qvx::divide(cview(n, 4, 1), cview(), view(q, 4, 1));
    EXPECT_EQ(ec, qvx::errc::null_ptr);
    EXPECT_EQ(ec.message(), qvxGetStatusString(qvxStsNullPtr));
    EXPECT_EQ(q, std::vector<float>(4, 7.0f));
}

// What the layer refuses itself, before any C call, touching nothing:
// images of different sizes, rows of different lengths, a buffer too small
// for its view. A null view still wins over a size mismatch, as in the C
// order of checks.
TEST(CppErrors, MismatchesAndShortBuffersAreRefusedUntouched) {
    std::vector<float> n(12, 1.0f), d(12, 2.0f), q(12, 7.0f);
    const std::vector<float> q0 = q;
    // Both shapes have 12 elements, so comparing element counts would accept them; width and
    // height have to agree separately.
    EXPECT_EQ(qvx::divide(cview(n, 4, 3), cview(d, 4, 3), view(q, 3, 4)), qvx::errc::bad_size);
    EXPECT_EQ(qvx::divide(cview(n, 4, 2), cview(d, 4, 3), view(q, 4, 3)), qvx::errc::bad_size);
    EXPECT_EQ(qvx::divide_parallel(cview(n, 4, 3), cview(d, 3, 3), view(q, 4, 3)),
              qvx::errc::bad_size);
    EXPECT_EQ(qvx::divide(cview(), cview(d, 4, 3), view(q, 4, 2)), qvx::errc::null_ptr);
    EXPECT_EQ(qvx::divide_row(qvx::span<const float>(n.data(), 4),
                              qvx::span<const float>(d.data(), 5), qvx::span<float>(q.data(), 4)),
              qvx::errc::bad_size);
    // This call has both faults, a null row of length 4 against rows of length 12, and the null
    // pointer decides the code.
    EXPECT_EQ(qvx::divide_row(qvx::span<const float>(nullptr, 4), d, q), qvx::errc::null_ptr);
    // Here the lengths are 3, 2 and 0 and the destination has no data, yet the expected code is
    // bad_size: for this division the length check comes first.
    EXPECT_EQ(qvx::divide_scaled(std::vector<int32_t>(3, 9), std::vector<int32_t>(2, 3),
                                 qvx::span<int32_t>(), 0),
              qvx::errc::bad_size);
    // 12 elements hold 3 rows of 4, or 2 of 4 with a 24-byte step, not 3.
    EXPECT_NE(view(q, 4, 3).data(), nullptr);
    // Two rows at a 24-byte step need 24 + 16 = 40 of the 48 bytes in q. A third row would end at
    // 2 * 24 + 16 = 64.
    EXPECT_NE(view(q, 4, 2, 24).data(), nullptr);
    // At a 20-byte step the third row ends at 2 * 20 + 16 = 56 bytes, past the 48 available, so
    // the view comes out null. The next one would need 15 elements out of 12.
    EXPECT_EQ(view(q, 4, 3, 20).data(), nullptr);
    EXPECT_EQ(view(q, 5, 3).data(), nullptr);
    // A buffer that is too small is thus reported as null_ptr, because the view carries no pointer
    // by the time the division sees it.
    EXPECT_EQ(qvx::divide(cview(n, 4, 3), cview(d, 4, 3), view(q, 4, 3, 20)), qvx::errc::null_ptr);
    // Sizes and steps the C checks refuse reach them as they are.
    EXPECT_EQ(qvx::divide(cview(n, 0, 3), cview(d, 0, 3), view(q, 0, 3)), qvx::errc::bad_size);
    // An explicit step of 0 is passed on and refused; it must not be replaced by the packed step
    // that a view gets when the argument is left out.
    EXPECT_EQ(qvx::divide(cview(n, 4, 3, 0), cview(d, 4, 3), view(q, 4, 3)), qvx::errc::bad_step);
    EXPECT_EQ(qvx::divide_parallel(cview(n, 4, 3), cview(d, 4, 3), view(q, 4, 3), -1),
              qvx::errc::out_of_range);
    // One check covers all the refusals above, since q is not reset between them and an accepted
    // division would have stored 0.5 somewhere.
    EXPECT_EQ(q, q0);
    // Empty rows: the kernels touch nothing and succeed, the dispatched
    // row division and the replays refuse them as their C calls do.
    EXPECT_FALSE(
        qvx::divide_row(std::vector<double>(), std::vector<double>(), qvx::span<double>()));
    // The pointer is valid and only the length is zero, so the calls get past their null checks
    // and the length decides.
    const qvx::span<const float> none(d.data(), 0);
    EXPECT_EQ(qvx::divide_row(none, none, qvx::span<float>(q.data(), 0)), qvx::errc::bad_size);
    EXPECT_EQ(qvx::divide_scalar_by_row_replay(qvx::reciprocal::exact(), 1.0f, none,
                                               qvx::span<float>(q.data(), 0)),
              qvx::errc::bad_size);
    // An empty span without data is a null row to the C calls, which check
    // pointers first.
    EXPECT_EQ(qvx::divide_row(qvx::span<const float>(), none, qvx::span<float>(q.data(), 0)),
              qvx::errc::null_ptr);
}

// The replays' refusals reach the layer as the C calls give them, with
// nothing written: a named MXCSR with a bit above 15, a negative thread
// count, a destination row that overlaps its own input row partly.
TEST(CppReplay, RefusalsAreTheCCallsAndWriteNothing) {
    if (!hostRuns(qvxFeatSse2)) GTEST_SKIP() << "the replays need SSE2";
    const qvx::reciprocal exact = qvx::reciprocal::exact();
    // d has nine elements so that a 4x2 destination starting one element in still fits. n / d is
    // 1.5, which differs from the 7 in q.
    std::vector<float> n(8, 3.0f), d(9, 2.0f), q(8, 7.0f);
    const std::vector<float> d0 = d, q0 = q;
    // Bit 16 is set on top of an otherwise ordinary control word, so that bit alone causes the
    // refusal.
    const uint32_t high = 0x10000 | 0x1F80;
    EXPECT_EQ(
        qvx::divide_replay_with_csr(0, exact, high, cview(n, 4, 2), cview(d, 4, 2), view(q, 4, 2)),
        qvx::to_error_code(qvxiDivReplayWithCsr(0, exact.get(), nullptr, high, d.data(), 16,
                                                n.data(), 16, q.data(), 16, {4, 2})));
    EXPECT_EQ(qvx::divide_row_replay_with_csr(0, exact, high, qvx::span<const float>(n),
                                              qvx::span<const float>(d.data(), 8), q),
              qvx::errc::out_of_range);
    EXPECT_EQ(qvx::divide_scalar_by_row_replay_with_csr(exact, high, 1.0f,
                                                        qvx::span<const float>(d.data(), 8), q),
              qvx::errc::out_of_range);
    std::vector<std::complex<float>> c(4, {1.0f, 2.0f}), cq(4, {7.0f, 7.0f});
    EXPECT_EQ(qvx::divide_row_rcp_replay_with_csr(exact, high, c, c, cq), qvx::errc::out_of_range);
    EXPECT_EQ(qvx::divide_row_guarded_replay_with_csr(exact, high, c, c, cq),
              qvx::errc::out_of_range);
    EXPECT_EQ(cq, std::vector<std::complex<float>>(4, {7.0f, 7.0f}));
    // The rounding, DAZ and FTZ bits with every mask and flag are accepted.
    EXPECT_FALSE(qvx::divide_replay_with_csr(0, exact, 0xFFFF & ~0x0040u, cview(n, 4, 2),
                                             cview(d, 4, 2), view(q, 4, 2)));
    // The control word just used is 0xFFBF, bits 0 to 15 without 0x0040. 3 / 2 = 1.5 is exact in
    // binary, so the rounding mode it names cannot change the expected value.
    EXPECT_EQ(q, std::vector<float>(8, 1.5f));
    // Puts the marker back, because the accepted call overwrote q and the refusals that follow are
    // checked against q0.
    q = q0;

    EXPECT_EQ(
        qvx::divide_replay_parallel(0, exact, cview(n, 4, 2), cview(d, 4, 2), view(q, 4, 2), -1),
        qvx::errc::out_of_range);
    // A residue of 32 is out of range, here in the last field; the thread count of 2 is valid, so
    // the residue is what gets refused.
    EXPECT_EQ(qvx::divide_replay_parallel(0, exact, cview(n, 4, 2), cview(d, 4, 2), view(q, 4, 2),
                                          2, qvx::row_residues{0, 0, 32}),
              qvx::errc::out_of_range);
    EXPECT_EQ(q, q0);
    // dst one element past the divisor: each row overlaps its own.
    const qvxStatus overlap = qvxiDivReplayParallel(0, exact.get(), nullptr, d.data(), 16, n.data(),
                                                    16, d.data() + 1, 16, {4, 2}, 2);
    // Divisor row 0 covers elements 0 to 3 of d and destination row 0 covers 1 to 4, so they share
    // three elements.
    EXPECT_EQ(overlap, qvxStsReplayOverlap);
    EXPECT_EQ(qvx::divide_replay_parallel(0, exact, cview(n, 4, 2), cview(d, 4, 2),
                                          view(d.data() + 1, 4, 2, 16), 2),
              qvx::errc::replay_overlap);
    EXPECT_EQ(qvx::divide_row_replay_with_csr(0, exact, 0x1F80, qvx::span<const float>(n.data(), 4),
                                              qvx::span<const float>(d.data(), 4),
                                              qvx::span<float>(d.data() + 1, 4)),
              qvx::errc::replay_overlap);
    // d was the destination of these refused calls as well as their divisor, so the overlap has to
    // be found before the first write.
    EXPECT_EQ(d, d0);
    // In place is no overlap.
    EXPECT_FALSE(
        qvx::divide_replay_parallel(0, exact, cview(n, 4, 2), cview(d, 4, 2), view(d, 4, 2), 2));
    // The destination starts exactly at the divisor, which is allowed, and the divisors of 2 are
    // replaced by 3 / 2.
    EXPECT_EQ(d[0], 1.5f);
}

// The replay pair through the layer is the C pair: what is set is read
// back, a refused setting changes nothing, an empty reciprocal is refused
// rather than taken for the built-in one.
TEST(CppReplay, PairSetAndReadAsTheCCalls) {
    int32_t cPath = -1;
    const QvxReciprocal* cRcp = nullptr;
    // The status is kept instead of being expected to be a fixed value; the later reads must
    // return the same one after the pair has been changed.
    const qvxStatus first = qvxGetReplayPair(&cPath, &cRcp);
    int32_t path = -1;
    qvx::reciprocal r;
    EXPECT_EQ(qvx::get_replay_pair(path, r), qvx::to_error_code(first));
    EXPECT_EQ(path, cPath);
    ASSERT_TRUE(r);
    // The pair is compared by results, not by pointer, because the reciprocal handed out need not
    // be the handle the C call returns.
    EXPECT_TRUE(qvxReciprocalSameResults(r.get(), cRcp) == 1);
    // Unless the environment says otherwise, path 5 with the committed
    // capture's reciprocal.
    if (std::getenv("QVX_REPLAY_PAIR") == nullptr) {
        // The environment variable can name another pair, so these values are expected only when
        // it is not set.
        EXPECT_EQ(path, 5);
        EXPECT_EQ(r.info().signature, 0x00A00F11u);
    }

    qvx::reciprocal loaded;
    ASSERT_FALSE(qvx::reciprocal::load(QVX_RECIPROCAL_DATA_DIR "/cpuid-00a00f11.qvxrcp", loaded));
    ASSERT_FALSE(qvx::set_replay_pair(3, loaded));
    ASSERT_EQ(qvxGetReplayPair(&cPath, &cRcp), first);
    EXPECT_EQ(cPath, 3);
    // got starts as the exact reciprocal, so a read that left it alone would be caught by the
    // pointer comparison below.
    qvx::reciprocal got = qvx::reciprocal::exact();
    EXPECT_EQ(qvx::get_replay_pair(path, got), qvx::to_error_code(first));
    EXPECT_EQ(path, 3);
    EXPECT_NE(got.get(), qvxReciprocalExact());
    EXPECT_TRUE(got.same_results(loaded));
    const qvx::reciprocal_info a = got.info(), b = loaded.info();
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));

    ASSERT_FALSE(qvx::set_replay_pair(0, qvx::reciprocal::exact()));
    EXPECT_EQ(qvx::get_replay_pair(path, got), qvx::to_error_code(first));
    EXPECT_EQ(path, 0);
    // The exact reciprocal is recognized by its address: reading it back must give the library's
    // own handle, not an equal one.
    EXPECT_EQ(got.get(), qvxReciprocalExact());

    // Valid paths are 0 to 5, so 6 and -1 are the nearest values outside. The empty reciprocal two
    // lines below holds a null pointer, which the C call would read as a request for the built-in
    // one; the layer has to refuse it first.
    EXPECT_EQ(qvx::set_replay_pair(6), qvx::errc::out_of_range);
    EXPECT_EQ(qvx::set_replay_pair(-1, loaded), qvx::errc::out_of_range);
    EXPECT_EQ(qvx::set_replay_pair(4, qvx::reciprocal()), qvx::errc::null_ptr);
    // The C call reads the pair here, so the check that path 0 and the exact reciprocal survived
    // the refusals does not rest on the layer under test.
    ASSERT_EQ(qvxGetReplayPair(&cPath, &cRcp), first);
    EXPECT_EQ(cPath, 0);
    EXPECT_EQ(cRcp, qvxReciprocalExact());

    // The built-in reciprocal, as the C call's null gives it.
    ASSERT_FALSE(qvx::set_replay_pair(5));
    EXPECT_EQ(qvx::get_replay_pair(path, got), qvx::to_error_code(first));
    // The pair belongs to the library and not to an object, so it outlasts the test. It ends here
    // on path 5 with the built-in reciprocal, the values checked at the start when the environment
    // sets nothing.
    EXPECT_EQ(path, 5);
    EXPECT_TRUE(got.same_results(loaded));
    EXPECT_EQ(got.info().signature, 0x00A00F11u);
}

#if QVX_HPP_EXCEPTIONS
// The throwing twins throw exactly where the C call fails (qvx::error,
// a std::system_error with the status) and write nothing; they return
// warnings.
TEST(CppErrors, ThrowingTwinsThrowWhereTheCCallFailsAndWriteNothing) {
    std::vector<float> n(8, 3.0f), d(8, 2.0f), q(8, 7.0f);
    const std::vector<float> q0 = q;
    // Runs a call and returns the code of the qvx::error it threw, or the default code if it
    // returned. An expected std::error_code() below therefore means that nothing was thrown. An
    // exception of another type is not caught and fails the test.
    auto threw = [](auto&& call) -> std::error_code {
        try {
            call();
        } catch (const qvx::error& e) {
            // The binding compiles only if qvx::error derives publicly from std::system_error, so
            // callers can catch the standard type.
            const std::system_error& base = e;
            EXPECT_NE(std::string(base.what()).find(e.code().message()), std::string::npos);
            return e.code();
        }
        return {};
    };
    EXPECT_EQ(threw([&] { qvx::divide_or_throw(cview(n, 4, 2), cview(), view(q, 4, 2)); }),
              qvx::errc::null_ptr);
    EXPECT_EQ(threw([&] { qvx::divide_or_throw(cview(n, 4, 2), cview(d, 4, 2), view(q, 4, 1)); }),
              qvx::errc::bad_size);
    EXPECT_EQ(threw([&] {
                  qvx::divide_parallel_or_throw(cview(n, 4, 2), cview(d, 4, 2), view(q, 4, 2), -2);
              }),
              qvx::errc::out_of_range);
    EXPECT_EQ(threw([&] {
                  qvx::divide_row_or_throw(qvx::span<const float>(n.data(), 0),
                                           qvx::span<const float>(d.data(), 0),
                                           qvx::span<float>(q.data(), 0));
              }),
              qvx::errc::bad_size);
    // The replays from here down to the processor condition run on hosts without SSE2 too, yet
    // expect out_of_range or null_ptr. The argument checks therefore have to come before the check
    // for SSE2.
    EXPECT_EQ(threw([&] {
                  qvx::divide_replay_or_throw(6, qvx::reciprocal::exact(), cview(n, 4, 2),
                                              cview(d, 4, 2), view(q, 4, 2));
              }),
              qvx::errc::out_of_range);
    EXPECT_EQ(threw([&] {
                  qvx::divide_replay_or_throw(0, qvx::reciprocal(), cview(n, 4, 2), cview(d, 4, 2),
                                              view(q, 4, 2));
              }),
              qvx::errc::null_ptr);
    EXPECT_EQ(threw([&] {
                  qvx::divide_row_replay_or_throw(0, qvx::reciprocal::exact(), n, d, q,
                                                  qvx::row_residues{0, 32, 0});
              }),
              qvx::errc::out_of_range);
    EXPECT_EQ(threw([&] { qvx::set_path_or_throw(6); }), qvx::errc::out_of_range);
    EXPECT_EQ(threw([&] { qvx::set_replay_pair_or_throw(6); }), qvx::errc::out_of_range);
    // This twin returns the value itself instead of filling an argument, so an exception is its
    // only way to report the empty reciprocal.
    EXPECT_EQ(threw([&] { qvx::reciprocal().of_or_throw(qvxRcpForm128, 2.0f); }),
              qvx::errc::null_ptr);
    EXPECT_EQ(threw([&] { qvx::set_replay_pair_or_throw(0, qvx::reciprocal()); }),
              qvx::errc::null_ptr);
    if (hostRuns(qvxFeatSse2)) {
        const qvx::reciprocal x = qvx::reciprocal::exact();
        float want = 0.0f;
        ASSERT_EQ(qvxReciprocalOf(x.get(), qvxRcpForm128, 3.0f, &want), qvxStsOk);
        // Both sides use the same reciprocal and form, so the values must agree in every bit and
        // no tolerance is allowed.
        EXPECT_EQ(bitsOf(x.of_or_throw(qvxRcpForm128, 3.0f)), bitsOf(want));
        uint32_t domain = 0xDEAD;
        EXPECT_EQ(threw([&] {
                      qvx::divide_replay_parallel_or_throw(0, x, cview(n, 4, 2), cview(d, 4, 2),
                                                           view(q, 4, 2), -1);
                  }),
                  qvx::errc::out_of_range);
        EXPECT_EQ(threw([&] {
                      qvx::divide_replay_parallel_domain_or_throw(
                          0, x, cview(n, 4, 2), cview(d, 4, 2), view(q, 4, 2), domain, -1);
                  }),
                  qvx::errc::out_of_range);
        EXPECT_EQ(domain, 0xDEADu);
        EXPECT_EQ(threw([&] {
                      qvx::divide_replay_with_csr_or_throw(0, x, 0x10000, cview(n, 4, 2),
                                                           cview(d, 4, 2), view(q, 4, 2));
                  }),
                  qvx::errc::out_of_range);
        EXPECT_EQ(threw([&] { qvx::divide_row_replay_with_csr_or_throw(0, x, 0x10000, n, d, q); }),
                  qvx::errc::out_of_range);
        // The divisors are q[0] to q[3] and the destination q[2] to q[5], which share two
        // elements. The marker in q must survive the refusal.
        EXPECT_EQ(threw([&] {
                      qvx::divide_row_replay_with_csr_or_throw(
                          0, x, 0x1F80, qvx::span<const float>(n.data(), 4),
                          qvx::span<const float>(q.data(), 4), qvx::span<float>(q.data() + 2, 4));
                  }),
                  qvx::errc::replay_overlap);
        // Zero-length spans with valid pointers, so the length is refused and not a null pointer.
        const qvx::span<const float> none(d.data(), 0);
        const qvx::span<float> out(q.data(), 0);
        EXPECT_EQ(threw([&] { qvx::divide_scalar_by_row_replay_or_throw(x, 1.0f, none, out); }),
                  qvx::errc::bad_size);
        EXPECT_EQ(threw([&] {
                      qvx::divide_scalar_by_row_replay_with_csr_or_throw(x, 0x10000, 1.0f, d, q);
                  }),
                  qvx::errc::out_of_range);
        std::vector<std::complex<float>> c(2, {1.0f, 1.0f}), cq(2, {7.0f, 7.0f});
        const qvx::span<const std::complex<float>> cnone(c.data(), 0);
        const qvx::span<std::complex<float>> cout(cq.data(), 0);
        EXPECT_EQ(threw([&] { qvx::divide_row_rcp_replay_or_throw(x, cnone, cnone, cout); }),
                  qvx::errc::bad_size);
        EXPECT_EQ(threw([&] { qvx::divide_row_guarded_replay_or_throw(x, cnone, cnone, cout); }),
                  qvx::errc::bad_size);
        EXPECT_EQ(
            threw([&] { qvx::divide_row_rcp_replay_with_csr_or_throw(x, 0x10000, c, c, cq); }),
            qvx::errc::out_of_range);
        EXPECT_EQ(
            threw([&] { qvx::divide_row_guarded_replay_with_csr_or_throw(x, 0x10000, c, c, cq); }),
            qvx::errc::out_of_range);
        EXPECT_EQ(cq, std::vector<std::complex<float>>(2, {7.0f, 7.0f}));
        // A replayed zero divisor is a warning: returned, everything written.
        EXPECT_EQ(threw([&] {
                      // The inner check reads the returned warning and the outer one confirms that
                      // nothing was thrown. The divisors 0 and 2 write to q[6] and q[7], so q[7]
                      // becomes 1 / 2 = 0.5.
                      EXPECT_EQ(qvx::divide_scalar_by_row_replay_with_csr_or_throw(
                                    x, 0x1F80, 1.0f, std::vector<float>{0.0f, 2.0f},
                                    qvx::span<float>(&q[6], 2)),
                                qvx::errc::zero_divisor);
                  }),
                  std::error_code());
        EXPECT_EQ(q[7], 0.5f);
        // The accepted call wrote the last two elements, so q is restored for the comparison with
        // q0 after this block.
        q = q0;
    }
    EXPECT_EQ(q, q0);

    // Success and warnings return, with everything written.
    EXPECT_EQ(threw([&] {
                  EXPECT_FALSE(qvx::divide_or_throw(cview(n, 4, 2), cview(d, 4, 2), view(q, 4, 2)));
              }),
              std::error_code());
    EXPECT_EQ(q, std::vector<float>(8, 1.5f));
    // One zero among the divisors makes q[5] = 3 / 0, an infinity. It is checked at the end to
    // show that the quotients were written although a warning was returned.
    d[5] = 0.0f;
    EXPECT_EQ(threw([&] {
                  EXPECT_EQ(qvx::divide_row_or_throw(n, d, q), qvx::errc::zero_divisor);
                  std::vector<int32_t> qi(2);
                  EXPECT_EQ(qvx::divide_scaled_or_throw(std::vector<int32_t>{4, 4},
                                                        std::vector<int32_t>{2, 0}, qi, 0),
                            qvx::errc::zero_divisor);
                  // 4 / 0 is stored as the largest 32-bit integer, next to the ordinary quotient 4
                  // / 2 = 2.
                  EXPECT_EQ(qi, (std::vector<int32_t>{2, INT32_MAX}));
                  // The unknown processor type is a warning as well, so this call returns its code
                  // instead of throwing.
                  EXPECT_EQ(qvx::select_path_for_type_or_throw(9999), qvx::errc::unknown_cpu_type);
              }),
              std::error_code());
    EXPECT_TRUE(std::isinf(q[5]));
}
#endif

// Views over the usual buffers, with element and row access at the step.
TEST(CppViews, FromVectorArrayCArrayAndPaddedBuffer) {
    std::vector<float> v{1, 2, 3, 4, 5, 6};
    const view fromVector(v, 3, 2);
    // Without a step argument the rows are packed: 3 floats of 4 bytes give 12.
    EXPECT_EQ(fromVector.step(), 12);
    // The arguments are x, then y: column 2 of row 1 is element 1 * 3 + 2 = 5, which holds 6.
    EXPECT_EQ(fromVector(2, 1), 6.0f);
    // The addresses are compared because a view refers to the caller's memory and does not copy
    // it.
    EXPECT_EQ(&fromVector.row(1)[0], &v[3]);

    std::array<float, 6> a{2, 2, 2, 2, 2, 2};
    const cview fromArray(a, 3, 2);
    EXPECT_EQ(fromArray.data(), a.data());

    float c[2][4] = {{4, 8, 12, -1}, {16, 20, 24, -1}};  // rows padded to 4
    // The step of 16 bytes covers the four floats of each array row, while the width of 3 leaves
    // the -1 in the last column outside the image.
    const view padded(&c[0][0], 3, 2, 16);
    EXPECT_EQ(padded(0, 1), 16.0f);
    // A row is as long as the width, not the step, so code that iterates over it does not reach
    // the padding.
    EXPECT_EQ(padded.row(1).size(), 3u);

    std::vector<float> q(6);
    // The source has 16-byte rows and the destination 12-byte rows, so this passes only if each
    // image is walked with its own step.
    EXPECT_FALSE(qvx::divide(padded, fromArray, view(q, 3, 2)));
    EXPECT_EQ(q, (std::vector<float>{2, 4, 6, 8, 10, 12}));
    // Into the padded buffer: the padding stays.
    EXPECT_FALSE(qvx::divide(fromVector, fromArray, padded));
    EXPECT_EQ(c[0][0], 0.5f);
    EXPECT_EQ(c[1][2], 3.0f);
    EXPECT_EQ(c[0][3], -1.0f);
    EXPECT_EQ(c[1][3], -1.0f);

    // The 2 by 1 region from (1, 1) starts at c[1][1]. It keeps the parent's step of 16, since its
    // rows would still be that far apart in memory.
    const view inner = padded.subview(1, 1, 2, 1);
    EXPECT_EQ(inner(0, 0), c[1][1]);
    EXPECT_EQ(inner.step(), 16);

    float raw[3] = {9, 9, 9};
    const cview fromCArray(raw, 3, 1);
    EXPECT_EQ(fromCArray(1, 0), 9.0f);
}

// Paths: the C calls' values, a checked forced selection as an error code.
TEST(CppPaths, NamesIndicesAndSelections) {
    EXPECT_EQ(qvx::path_count(), 6);  // the README's six paths
    // The loop goes one index beyond the valid range at both ends. The C calls may return null
    // there, which the layer has to turn into an empty string and not read as text.
    for (int32_t i = -1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        const char* name = qvxGetCodePathName(i);
        EXPECT_EQ(qvx::path_name(i), name ? name : "");
        const char* kernel = qvxGetCodePathKernel(i);
        EXPECT_EQ(qvx::path_kernel(i), kernel ? kernel : "");
        EXPECT_EQ(qvx::path_requirements(i), qvxGetCodePathRequirements(i));
    }
    {
        ScopedPath p0(0);
        EXPECT_EQ(qvx::active_path(), 0);
        // The refusal and the warning that follow must both leave path 0 active, so the active
        // path is read again after each.
        EXPECT_EQ(qvx::set_path(6), qvx::errc::out_of_range);
        EXPECT_EQ(qvx::active_path(), 0);
        EXPECT_EQ(qvx::select_path_for_type(9999), qvx::errc::unknown_cpu_type);
        EXPECT_EQ(qvx::active_path(), 0);
        // Each index from path 0: the C call's status and outcome (without
        // x86 every setting is refused, the processor not being queried).
        const qvxStatus fromZero = QVX_HOST_X86 ? qvxStsOk : qvxStsCpuUnsupported;
        for (int32_t i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            // Path 0 is selected before the C call and again before the C++ call, so both start
            // from the same state and a refused index cannot leave the path of the previous round
            // active.
            ASSERT_EQ(qvxSetCodePathIndex(0), fromZero);
            const qvxStatus want = qvxSetCodePathIndex(i);
            const int32_t reached = qvxGetCodePathIndex();
            ASSERT_EQ(qvxSetCodePathIndex(0), fromZero);
            const std::error_code ec = qvx::set_path(i);
            EXPECT_EQ(ec.value(), want);
            EXPECT_EQ(qvx::active_path(), reached);
            // Ties the active path to the status: an accepted selection gives i, a refused one
            // leaves 0.
            EXPECT_EQ(qvx::active_path(), want == qvxStsOk ? i : 0);
        }
    }
    QvxFeatureMask m = 0, c = 0;
    // The status is compared and not expected to be success, because it depends on the host.
    EXPECT_EQ(qvx::cpu_features(m).value(), qvxGetCpuFeatures(&c, nullptr));
    EXPECT_EQ(m, c);
    // Feature 6 has a readable label and, below, a different constant name; index 40 has neither
    // and gives empty strings.
    EXPECT_EQ(qvx::feature_label(6), "SSE4.1");
    EXPECT_EQ(qvx::feature_label(40), "");
    EXPECT_EQ(qvx::feature_name(6), "qvxFeatSse41");
    EXPECT_EQ(qvx::feature_name(40), "");
    // Every bit of the enabled mask is enabled; a bit beyond it is not.
    const QvxFeatureMask on = qvx::enabled_features();
    EXPECT_TRUE(qvx::features_enabled(0));
    EXPECT_TRUE(qvx::features_enabled(on));
    // Adding a bit that may not be enabled must turn the answer false if it is missing, since a
    // mask counts only when all its bits are enabled. The host decides which case applies, so the
    // C call supplies the expected value.
    for (const QvxFeatureMask f : {on | qvxFeatAvxOs, on | qvxFeatFamily11Ext, qvxFeatSse})
        EXPECT_EQ(qvx::features_enabled(f), qvxAreFeaturesEnabled(f) == 1);
    // Whether type 70 is permitted at this point is left to the C call; only after the request to
    // permit it is the answer fixed.
    EXPECT_EQ(qvx::cpu_type_permitted(70), qvxIsCpuTypePermitted(70) == 1);
    EXPECT_FALSE(qvx::permit_cpu_type(70));
    EXPECT_TRUE(qvx::cpu_type_permitted(70));
    CpuDescription d{};
    describeCpu(&d);
    const CpuDescription got = qvx::describe_cpu();
    EXPECT_EQ(got.family, d.family);
    EXPECT_EQ(got.model, d.model);
    EXPECT_EQ(got.featureFlags, d.featureFlags);
}

// The reciprocal owner: the exact one, a committed file, its bytes back,
// errors that leave the target as it was, and moves.
TEST(CppReciprocal, LoadSaveInfoAndMoves) {
    const qvx::reciprocal exact = qvx::reciprocal::exact();
    EXPECT_EQ(exact.get(), qvxReciprocalExact());
    EXPECT_EQ(exact.info().kind, qvxRcpExact);

    const std::string file = QVX_RECIPROCAL_DATA_DIR "/cpuid-00a00f11.qvxrcp";
    qvx::reciprocal r;
    ASSERT_FALSE(qvx::reciprocal::load(file, r));
    ASSERT_TRUE(r);
    // From data/reciprocals/README.md.
    const qvx::reciprocal_info info = r.info();
    EXPECT_EQ(info.kind, qvxRcpTable);
    EXPECT_EQ(info.signature, 0x00A00F11u);
    // The family and model follow from the CPUID signature 0x00A00F11: base family 0xF plus
    // extended family 0x0A gives 0x19, and extended model 0 with base model 1 gives 0x01.
    EXPECT_EQ(info.family, 0x19);
    EXPECT_EQ(info.model, 0x01);
    EXPECT_EQ(info.indexBits, 12);
    EXPECT_EQ(info.zeroFromExponent, 253);
    EXPECT_FALSE(r.same_results(exact));

    // Binary mode keeps the bytes free of newline translation, which would otherwise break the
    // comparison with the saved form on some platforms.
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<unsigned char> onDisk((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
    std::vector<unsigned char> saved;
    ASSERT_FALSE(r.save(saved));
    // Saving must reproduce the file byte for byte, not merely a reciprocal with the same results;
    // the reverse direction is checked next by loading the saved bytes.
    EXPECT_EQ(saved, onDisk);
    qvx::reciprocal again;
    ASSERT_FALSE(qvx::reciprocal::from_bytes(saved, again));
    EXPECT_TRUE(again.same_results(r));
    if (hostRuns(qvxFeatSse2)) {  // qvxReciprocalOf needs SSE2
        float x = 0.0f, y = 0.0f;
        EXPECT_FALSE(again.of(qvxRcpForm128, 3.0f, x));
        EXPECT_EQ(qvxReciprocalOf(r.get(), qvxRcpForm128, 3.0f, &y), qvxStsOk);
        EXPECT_EQ(bitsOf(x), bitsOf(y));
    }

    // Failures: the C statuses, the target untouched.
    qvx::reciprocal kept = qvx::reciprocal::exact();
    EXPECT_EQ(qvx::reciprocal::load("no such file.qvxrcp", kept), qvx::errc::rcp_file_error);
    std::vector<unsigned char> bad = saved;
    // Damage to the first byte is reported as a bad format. Below, a single bit changed in the
    // last byte leaves the format recognizable and is reported by the checksum.
    bad[0] ^= 0xFF;
    EXPECT_EQ(qvx::reciprocal::from_bytes(bad, kept), qvx::errc::rcp_bad_format);
    bad = saved;
    bad.back() ^= 0x01;
    EXPECT_EQ(qvx::reciprocal::from_bytes(bad, kept), qvx::errc::rcp_bad_checksum);
    // kept is the target of all three failed loads, so one comparison shows that none of them
    // replaced it.
    EXPECT_EQ(kept.get(), qvxReciprocalExact());

    // Moves leave the source empty, and an empty one is a null pointer.
    qvx::reciprocal moved = std::move(r);
    EXPECT_FALSE(r);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_TRUE(moved.same_results(again));
    std::vector<unsigned char> none;
    EXPECT_EQ(r.save(none), qvx::errc::null_ptr);
    // info() has no status to return, so for an empty reciprocal it must give a kind of 0 instead
    // of reading through the null pointer.
    EXPECT_EQ(r.info().kind, 0);
    std::vector<float> n(4, 1.0f), d(4, 2.0f), q(4, 5.0f);
    EXPECT_EQ(qvx::divide_replay(0, r, cview(n, 4, 1), cview(d, 4, 1), view(q, 4, 1)),
              qvx::errc::null_ptr);
    EXPECT_EQ(q, std::vector<float>(4, 5.0f));
    // again already owns a reciprocal, so this exercises move assignment onto a full target, where
    // the old handle has to be given up.
    again = std::move(moved);
    EXPECT_TRUE(again);
    EXPECT_FALSE(moved);  // NOLINT(bugprone-use-after-move)

    // The capture: the C call's status (an emulator's reciprocal is not a
    // table); on success the processor's own divisions replay bit for bit.
    qvx::reciprocal mine;
    // The C capture is a raw handle that the test must free itself, apart from the one owned by
    // mine. It is compared and freed only when the capture succeeded.
    QvxReciprocal* c = nullptr;
    const qvxStatus s = qvxReciprocalCapture(&c);
    EXPECT_EQ(qvx::reciprocal::capture(mine).value(), s);
    if (s == qvxStsOk) {
        EXPECT_TRUE(mine);
        EXPECT_EQ(qvxReciprocalSameResults(mine.get(), c), 1);
        qvxReciprocalFree(c);
    }
}

// Reciprocal files by name: the C calls' paths and statuses, the target
// written only on success.
TEST(CppReciprocal, FolderAndFindAreTheCCalls) {
    // Asks the C call twice: first with no buffer to learn the size, then with one of that size. n
    // includes the terminating zero, so a text of 10 characters gives n = 11 and the string is cut
    // to n - 1. If the first call fails, the text stays empty.
    auto cText = [](auto call) {
        int32_t n = 0;
        std::string t;
        qvxStatus st = call(nullptr, 0, &n);
        if (st == qvxStsOk) {
            t.assign(std::size_t(n), '\0');
            st = call(&t[0], n, &n);
            t.resize(std::size_t(n - 1));
        }
        return std::make_pair(st, t);
    };
    std::string folder;
    const auto cFolder =
        cText([](char* b, int32_t c, int32_t* n) { return qvxReciprocalFolder(b, c, n); });
    ASSERT_EQ(cFolder.first, qvxStsOk);
    EXPECT_FALSE(qvx::reciprocal::folder(folder));
    EXPECT_EQ(folder, cFolder.second);
    EXPECT_FALSE(folder.empty());

    // The same lookup by bare name, by name with extension and by full path. Whether the first two
    // are found depends on the folder in use, so the C call decides what is expected.
    for (const std::string& name : {std::string("cpuid-00a00f11"), std::string("exact.qvxrcp"),
                                    std::string(QVX_RECIPROCAL_DATA_DIR "/exact.qvxrcp")}) {
        SCOPED_TRACE(name);
        const auto want = cText([&](char* b, int32_t c, int32_t* n) {
            return qvxReciprocalFind(name.c_str(), b, c, n);
        });
        std::string path = "kept";
        EXPECT_EQ(qvx::reciprocal::find(name, path), qvx::to_error_code(want.first));
        // On failure the layer must leave the string as it was, so the expected text is then the
        // initial "kept" and not the empty text from cText.
        EXPECT_EQ(path, want.first == qvxStsOk ? want.second : "kept");
    }
    // An existing file is its own name.
    std::string path;
    ASSERT_FALSE(qvx::reciprocal::find(QVX_RECIPROCAL_DATA_DIR "/exact.qvxrcp", path));
    EXPECT_EQ(path, QVX_RECIPROCAL_DATA_DIR "/exact.qvxrcp");
    path = "kept";
    EXPECT_EQ(qvx::reciprocal::find("no such reciprocal", path), qvx::errc::rcp_file_error);
    // The cast makes this a const char* that is null. It has to be refused as a pointer, since a
    // std::string may not be built from null.
    EXPECT_EQ(qvx::reciprocal::find(static_cast<const char*>(nullptr), path), qvx::errc::null_ptr);
    EXPECT_EQ(path, "kept");
#if QVX_HPP_EXCEPTIONS
    EXPECT_EQ(qvx::reciprocal::folder_or_throw(), folder);
    EXPECT_THROW(qvx::reciprocal::find_or_throw("no such reciprocal"), qvx::error);
#endif
}

// The guards put back what they found, changed or not in their scope.
TEST(CppGuards, RestoreMxcsrAndTheX87ControlWord) {
    if (!QVX_HOST_X86) GTEST_SKIP() << "without x86 the helpers read 0 and write nothing";
    const uint32_t mxcsr = fpGetMxcsr();
    {
        // The arguments are the new bits and the mask of bits to change: within the rounding field
        // 0x6000 the value 0x4000 selects rounding upward, and the other bits keep their state.
        const qvx::mxcsr_guard g(0x4000, 0x6000);  // upward
        EXPECT_EQ(g.saved(), mxcsr);
        EXPECT_EQ(fpGetMxcsr() & 0x6000u, 0x4000u);
        // The whole word is remembered, so the check after the inner scope also notices a change
        // outside the rounding field.
        const uint32_t upward = fpGetMxcsr();
        {
            // Without arguments the guard changes nothing and only remembers the word. Its
            // destructor has to undo the change made by hand, which the guard itself did not make.
            const qvx::mxcsr_guard inner;
            fpLoadMxcsr(0x1F80 | 0x2000);  // a change by hand, inside it
        }
        EXPECT_EQ(fpGetMxcsr(), upward);
    }
    // The outer guard must return to the word from before the test, not to the one restored by the
    // inner guard.
    EXPECT_EQ(fpGetMxcsr(), mxcsr);
    const uint32_t x87 = fpGetX87Control();
    {
        const qvx::x87_control_guard g(0x0C00, 0x0C00);  // toward zero
        EXPECT_EQ(g.saved(), x87);
        // Both bits of the x87 rounding field are set for rounding toward zero, so the mask and
        // the expected value are the same number.
        EXPECT_EQ(fpGetX87Control() & 0x0C00u, 0x0C00u);
    }
    EXPECT_EQ(fpGetX87Control(), x87);
    // The control words exist on x86 alone.
    EXPECT_EQ(qvx::fp_control_available(), qvx::to_error_code(qvxFpControlAvailable()));
#if QVX_HOST_X86
    EXPECT_EQ(qvx::fp_control_available(), std::error_code());
#else
    EXPECT_EQ(qvx::fp_control_available(), qvx::errc::cpu_unsupported);
#endif
}

}  // namespace
