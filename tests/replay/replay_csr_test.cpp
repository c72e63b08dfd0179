// The replay with the MXCSR named: the bits this processor's kernels give
// under that MXCSR, whatever the caller's own is, which is left as found;
// reserved bits refused before anything is written.
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include <qvx/codepath.h>
#include <qvx/div.h>
#include <qvx/kernels_f32.h>
#include <qvx/replay.h>

#include "tests/replay/replay_support.h"
#include "tests/support/bits.h"
#include "tests/support/runnable.h"
#include "tests/support/scoped_mxcsr.h"

namespace {

using namespace qvxtest;

// A row with every kind of operand: zeros, denormals, NaNs, infinities,
// tiny and huge quotients, and plain values.
void makeRow(std::vector<float>& d, std::vector<float>& n, uint32_t seed) {
    std::mt19937 gen(seed);
    // The draws below use gen() % 14, the number of entries here; change both together.
    const uint32_t special[] = {0x00000000, 0x80000000, 0x00000003, 0x807FFFFF, 0x00800000,
                                0x7F800000, 0xFF800000, 0x7FC00001, 0xFF812345, 0x3F800000,
                                0x7F7FFFFF, 0x3F7FFFFF, 0x1F800000, 0x5F000000};
    for (size_t i = 0; i < d.size(); ++i) {
        // About one divisor in three is special, and below, one dividend in four, drawn
        // independently so that special values also meet each other.
        const bool pick = gen() % 3 == 0;
        // The exponent field is drawn from 1 to 254, so a plain value is a normal number of either
        // sign: 0 would give a zero or denormal, 255 an infinity or NaN.
        d[i] =
            floatOf(pick ? special[gen() % 14]
                         : (gen() & 0x80000000u) | (gen() % 254 + 1) << 23 | (gen() & 0x7FFFFFu));
        n[i] = floatOf(gen() % 4 == 0
                           ? special[gen() % 14]
                           : (gen() & 0x80000000u) | (gen() % 254 + 1) << 23 | (gen() & 0x7FFFFFu));
    }
}

// The modes the replay tests use, and two whose masks are clear: a named
// MXCSR's masks are ignored, so no exception traps.
const uint32_t kNamed[] = {0x1F80, 0x3F80, 0x5F80, 0x7F80, 0x9FC0, 0xFFC0, 0x0000, 0x6040};
// What the caller's MXCSR holds meanwhile: anything but the named one (off
// x86, rounding up alone: the host has no denormals-are-zero or
// flush-to-zero).
constexpr uint32_t kCallers = 0x5F80 | (QVX_HOST_X86 ? 0x8040 : 0);

// Adds nothing to PerPath; it gives these tests a suite of their own to instantiate over the code
// paths.
class ReplayWithCsr : public PerPath {};

TEST_P(ReplayWithCsr, GivesTheKernelsBitsUnderTheNamedMxcsr) {
    std::string why;
    const QvxReciprocal* rcp = hereReciprocal(&why);
    if (rcp == nullptr) GTEST_SKIP() << why;
    const int32_t p = int32_t(path());
    for (const int32_t len : {1, 7, 37, 300}) {
        std::vector<float> d(static_cast<size_t>(len)), n(d.size()), want(d.size()), got(d.size());
        // The length is also the seed, so each length gets different operands, while the modes
        // below share one row.
        makeRow(d, n, uint32_t(len));
        for (const uint32_t named : kNamed) {
            if (!csrHere(named)) continue;  // the kernel's side cannot take it
            qvxStatus wantStatus;
            {
                // Only the mask bits are added, so rounding and flushing stay as named: 0x6040
                // becomes 0x7FC0. With masks clear, the special operands would trap in the kernel.
                // The block ends before the replay, so this setting is gone by then.
                ScopedMxcsr csr(named | 0x1F80);  // the kernel with every exception masked
                wantStatus = qvxDivVec(d.data(), n.data(), want.data(), len);
            }
            // The destination residue is that of want, where the kernel wrote, and not of got: the
            // replay has to reproduce the kernel's run, wherever its own output lies.
            const QvxRowResidues at =
                residuesOf(uintptr_t(d.data()), uintptr_t(n.data()), uintptr_t(want.data()));
            // On x86 this is 0xDFC0, which is not among the named modes, so a replay that computed
            // under the caller's MXCSR would not be running under the named one.
            ScopedMxcsr csr(kCallers);
            // The status is compared with the kernel's own rather than with qvxStsOk, because the
            // row may hold zero divisors and other special operands.
            ASSERT_EQ(
                qvxDivVecReplayWithCsr(p, rcp, &at, named, d.data(), n.data(), got.data(), len),
                wantStatus);
            // The mask 0xFFC0 drops the low six bits, the sticky exception flags, which arithmetic
            // may raise; the rounding, mask and flush bits must match exactly.
            EXPECT_EQ(currentMxcsr() & 0xFFC0u, kCallers) << "the caller's MXCSR is left as found";
            // Compared as bits, since a float comparison would fail on equal NaNs and take -0 for
            // +0.
            for (int32_t i = 0; i < len; ++i)
                ASSERT_EQ(bitsOf(got[size_t(i)]), bitsOf(want[size_t(i)]))
                    << "len " << len << " MXCSR " << hex32(named) << " element " << i << ": "
                    << hexOf(d[size_t(i)]) << " / " << hexOf(n[size_t(i)]);
        }
    }
}
QVX_INSTANTIATE_PER_PATH(ReplayWithCsr);

TEST(ReplayWithCsr, TheFurtherKernelsToo) {
    std::string why;
    const QvxReciprocal* rcp = hereReciprocal(&why);
    if (rcp == nullptr) GTEST_SKIP() << why;
    const int32_t len = 45;
    // Room for 45 complex values, 90 floats. The scalar kernel uses the first 45 floats of the
    // same buffers, so one set of residues serves all three kernels.
    std::vector<float> d(2 * size_t(len)), n(d.size()), want(d.size()), got(d.size());
    makeRow(d, n, 5);
    const auto* cd = reinterpret_cast<const QvxComplexF32*>(d.data());
    const auto* cn = reinterpret_cast<const QvxComplexF32*>(n.data());
    auto* cw = reinterpret_cast<QvxComplexF32*>(want.data());
    auto* cg = reinterpret_cast<QvxComplexF32*>(got.data());
    const QvxRowResidues at =
        residuesOf(uintptr_t(d.data()), uintptr_t(n.data()), uintptr_t(want.data()));
    for (const uint32_t named : kNamed) {
        if (!csrHere(named)) continue;
        // k picks the kernel and its replay alike: 0 is the scalar by a row, 1 the complex row by
        // reciprocal, 2 the guarded complex row. The two selections must stay in step.
        for (int k = 0; k < 3; ++k) {
            // gotResult is reset to -1 for each call, so a value left by the previous kernel
            // cannot pass for this one's.
            int32_t wantResult, gotResult = -1;
            {
                ScopedMxcsr csr(named | 0x1F80);
                wantResult = k == 0   ? divScalarByRowRcp(d.data(), n.data(), want.data(), len)
                             : k == 1 ? divRowComplexRcp(cd, cn, cw, len)
                                      : divRowComplexGuarded(cd, cn, cw, len);
            }
            ScopedMxcsr csr(kCallers);
            const qvxStatus s =
                k == 0 ? qvxDivScalarByRowRcpReplayWithCsr(rcp, &at, named, d.data(), n.data(),
                                                           got.data(), len, &gotResult)
                : k == 1
                    ? qvxDivRowComplexRcpReplayWithCsr(rcp, &at, named, cd, cn, cg, len, &gotResult)
                    : qvxDivRowComplexGuardedReplayWithCsr(rcp, &at, named, cd, cn, cg, len,
                                                           &gotResult);
            ASSERT_EQ(s, qvxStsOk);
            EXPECT_EQ(gotResult, wantResult) << "kernel " << k << " MXCSR " << hex32(named);
            EXPECT_EQ(currentMxcsr() & 0xFFC0u, kCallers);
            // For the scalar kernel only 45 floats are its output; those beyond may still hold a
            // complex kernel's results from an earlier mode.
            const int32_t count = k == 0 ? len : 2 * len;
            for (int32_t i = 0; i < count; ++i)
                ASSERT_EQ(bitsOf(got[size_t(i)]), bitsOf(want[size_t(i)]))
                    << "kernel " << k << " MXCSR " << hex32(named) << " float " << i;
        }
    }
}

TEST(ReplayWithCsr, ReservedBitsAreRefusedAndNothingIsWritten) {
    SKIP_UNLESS_SSE2();
    const QvxReciprocal* x = qvxReciprocalExact();
    // The 9s mark an untouched output: the quotients here are 1 or less, or at most 4 the other
    // way up, so none could be mistaken for one.
    float d[4] = {1, 2, 3, 4}, n[4] = {1, 1, 1, 1}, q[4] = {9, 9, 9, 9};
    const auto* cd = reinterpret_cast<const QvxComplexF32*>(d);
    const auto* cn = reinterpret_cast<const QvxComplexF32*>(n);
    auto* cq = reinterpret_cast<QvxComplexF32*>(q);
    // Residues are taken modulo 32, so 32 is the first value out of range.
    const QvxRowResidues badResidue{0, 32, 0};
    // Each reserved bit is tried alone on top of 0x1F80, so a refusal can only come from that bit:
    // bit 16 gives 0x11F80.
    for (int bit = 16; bit < 32; ++bit) {
        const uint32_t m = 0x1F80u | 1u << bit;
        int32_t result = 5;
        // One row of four floats with steps of 16 bytes. The complex calls below cover the same 16
        // bytes as two values.
        EXPECT_EQ(qvxiDivReplayWithCsr(0, x, nullptr, m, d, 16, n, 16, q, 16, {4, 1}),
                  qvxStsOutOfRange);
        EXPECT_EQ(qvxDivVecReplayWithCsr(5, x, nullptr, m, d, n, q, 4), qvxStsOutOfRange);
        EXPECT_EQ(qvxDivScalarByRowRcpReplayWithCsr(x, nullptr, m, d, n, q, 4, &result),
                  qvxStsOutOfRange);
        EXPECT_EQ(qvxDivRowComplexRcpReplayWithCsr(x, nullptr, m, cd, cn, cq, 2, &result),
                  qvxStsOutOfRange);
        EXPECT_EQ(qvxDivRowComplexGuardedReplayWithCsr(x, nullptr, m, cd, cn, cq, 2, &result),
                  qvxStsOutOfRange);
        // The result is an output too, so a refused call must leave it at 5.
        EXPECT_EQ(result, 5) << "bit " << bit;
        for (float v : q) ASSERT_EQ(v, 9.0f) << "bit " << bit;
    }
    // The order: path, reciprocal and residues first, then MXCSR, then the rows.
    EXPECT_EQ(qvxiDivReplayWithCsr(0, nullptr, nullptr, 1u << 16, d, 16, n, 16, q, 16, {4, 1}),
              qvxStsNullPtr);
    // The MXCSR is a good one here, so the refusal comes from the residue.
    EXPECT_EQ(qvxDivVecReplayWithCsr(0, x, &badResidue, 0x1F80, d, n, q, 4), qvxStsOutOfRange);
    // A null divisor and a length of 0 are passed as well, yet the answer is qvxStsOutOfRange: the
    // MXCSR is judged before the rows.
    EXPECT_EQ(qvxDivVecReplayWithCsr(0, x, nullptr, 1u << 31, nullptr, n, q, 0), qvxStsOutOfRange);
    // 0xFFFF sets no reserved bit, so the call gets as far as the null divisor.
    EXPECT_EQ(qvxDivVecReplayWithCsr(0, x, nullptr, 0xFFFF, nullptr, n, q, 4), qvxStsNullPtr);
    // This must come before the last call, which succeeds and overwrites q.
    for (float v : q) ASSERT_EQ(v, 9.0f);
    // Every low bit is allowed.
    EXPECT_EQ(qvxDivVecReplayWithCsr(0, x, nullptr, 0xFFFF, d, n, q, 4), qvxStsOk);
}

}  // namespace
