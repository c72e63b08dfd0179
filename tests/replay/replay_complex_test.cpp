// The complex kernels against their replays on this processor, and the
// replays against the complex models with a reciprocal no processor has.
#include <gtest/gtest.h>

#include <qvx/kernels_f32.h>
#include <qvx/replay.h>

#include "tests/models/complex_model.h"
#include "tests/models/x86_ops.h"
#include "tests/replay/replay_support.h"
#include "tests/replay/synthetic_rcp.h"
#include "tests/support/complex_sweep.h"
#include "tests/support/scoped_mxcsr.h"

namespace {

using namespace qvxtest;

// A slow run caps the rows at 20 elements; otherwise the sweep keeps its default lengths.
ComplexSweepOptions sweepOptions() {
    ComplexSweepOptions o;
    if (slowRun()) o.maxLen = 20;
    return o;
}

// The replay is a template argument, so the returned model captures only the reciprocal pointer,
// and the reciprocal must outlive the sweep that calls it.
template <qvxStatus (*Replay)(const QvxReciprocal*, const QvxRowResidues*, const QvxComplexF32*,
                              const QvxComplexF32*, QvxComplexF32*, int32_t, int32_t*)>
ComplexRowModel complexReplay(const QvxReciprocal* rcp) {
    return [rcp](const ComplexRow& d, const ComplexRow& n, const RowAddresses& at) {
        ComplexModelResult out{ComplexRow(d.size()), 0};
        // The replay is told where the sweep's rows lie modulo 32, not where its own vectors do: a
        // divisor at 0x102C gives 12.
        const QvxRowResidues residues{int32_t(at.divisor % 32), int32_t(at.dividend % 32),
                                      int32_t(at.dst % 32)};
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
        // return its model result.
        EXPECT_EQ(Replay(rcp, &residues, d.data(), n.data(), out.quotients.data(),
                         int32_t(d.size()), &out.result),
                  qvxStsOk);
        return out;
    };
}

TEST(ReplayMatchesKernel, ComplexRcp) {
    std::string why;
    const QvxReciprocal* rcp = hereReciprocal(&why);
    if (rcp == nullptr) GTEST_SKIP() << why;
    for (uint32_t mode : {0x1F80u, 0x5F80u, 0x9FC0u}) {
        if (!csrHere(mode)) continue;
        // Held over the whole sweep, so the kernel and its replay both run under this rounding and
        // flushing.
        ScopedMxcsr csr(mode);
        sweepComplexRowKernel(divRowComplexRcp, complexReplay<qvxDivRowComplexRcpReplay>(rcp),
                              sweepOptions());
        // A fatal failure inside the sweep only leaves the sweep; without this check the next mode
        // would still run.
        if (HasFatalFailure()) return;
    }
}

TEST(ReplayMatchesKernel, ComplexGuarded) {
    QVX_SKIP_UNLESS_HOST_RUNS(qvxFeatSsse3, "divRowComplexGuarded");
    std::string why;
    const QvxReciprocal* rcp = hereReciprocal(&why);
    if (rcp == nullptr) GTEST_SKIP() << why;
    for (uint32_t mode : {0x1F80u, 0x3F80u, 0x9FC0u}) {
        if (!csrHere(mode)) continue;
        ScopedMxcsr csr(mode);
        sweepComplexRowKernel(divRowComplexGuarded,
                              complexReplay<qvxDivRowComplexGuardedReplay>(rcp), sweepOptions());
        if (HasFatalFailure()) return;
    }
}

TEST(SyntheticTable, ComplexReplaysGiveWhatTheModelsGiveWithIt) {
    SKIP_UNLESS_SSE2();
    // Static, so that the captureless lambdas below can reach the table. It is assigned on its own
    // line because a static's initializer runs only once, even if the test is repeated.
    static RcpPtr rcp;
    rcp = load(tableFileBytes(syntheticEntry, kSyntheticZeroFrom));
    ASSERT_NE(rcp, nullptr);
    // Set only after the load is known to have worked, since a failed ASSERT returns at once and
    // would leave the override in place.
    qvxmodel::rcpOverride = syntheticRcp;
    static const QvxReciprocal* current;
    current = rcp.get();
    // Here the replay stands where the kernel stood above, and the model gives the expected row.
    const auto complexRcp = [](const QvxComplexF32* d, const QvxComplexF32* n, QvxComplexF32* q,
                               int32_t len) {
        int32_t r = -1;
        EXPECT_EQ(qvxDivRowComplexRcpReplay(current, nullptr, d, n, q, len, &r), qvxStsOk);
        return r;
    };
    const auto complexGuarded = [](const QvxComplexF32* d, const QvxComplexF32* n, QvxComplexF32* q,
                                   int32_t len) {
        int32_t r = -1;
        EXPECT_EQ(qvxDivRowComplexGuardedReplay(current, nullptr, d, n, q, len, &r), qvxStsOk);
        return r;
    };
    sweepComplexRowKernel(complexRcp, qvxmodel::divRowComplexRcpModel, sweepOptions());
    sweepComplexRowKernel(complexGuarded, qvxmodel::divRowComplexGuardedModel, sweepOptions());
    // The override is global to the models, so it has to be cleared before another test uses them.
    qvxmodel::rcpOverride = nullptr;
}

}  // namespace
