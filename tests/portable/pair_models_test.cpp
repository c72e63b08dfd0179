// Hosts that are not x86: qvxDivVec and qvxiDiv, the replay of the
// process-wide pair, against the scalar model of each path's kernel (the
// x86 suites hold the kernels themselves to the same models). The default
// pair must give what its path's kernel gives on the committed capture's
// processor; the models take that processor's reciprocal from the pair.
#include <gtest/gtest.h>
#include <string>

#include <qvx/div.h>
#include <qvx/replay.h>

#include "tests/models/guarded_model.h"
#include "tests/models/rcp_model.h"
#include "tests/models/wide_model.h"
#include "tests/support/row_sweep.h"
#include "tests/support/scoped_mxcsr.h"

namespace {

using namespace qvxtest;

// Each path's kernel, from the README's table of code paths.
const FloatRowModel kModelOfPath[] = {
    qvxmodel::divRowRcpModel,     qvxmodel::divRowRcpModel, qvxmodel::divRowGuardedModel,
    qvxmodel::divRowGuardedModel, qvxmodel::divRowRcpModel, qvxmodel::divRowRcpWideModel,
};

int32_t viaDivVec(const float* d, const float* n, float* q, int32_t len) {
    return qvxDivVec(d, n, q, len) == qvxStsZeroDivisor ? 1 : 0;
}
// One row of an image whose steps are the row's length.
int32_t viaImage(const float* d, const float* n, float* q, int32_t len) {
    const int32_t step = len * int32_t(sizeof(float));
    return qvxiDiv(d, step, n, step, q, step, {len, 1}) == qvxStsZeroDivisor ? 1 : 0;
}

class PairPath : public ::testing::TestWithParam<int32_t> {
protected:
    void TearDown() override { qvxSetReplayPair(defaultPath_, nullptr); }
    static int32_t defaultPath_;
};
int32_t PairPath::defaultPath_ = [] {
    int32_t p = -1;
    const QvxReciprocal* r = nullptr;
    qvxGetReplayPair(&p, &r);
    return p;
}();

TEST(DefaultPair, IsTheAvxPathWithTheBuiltInCaptureAndDividesAsItsKernel) {
    int32_t p = -1;
    const QvxReciprocal* r = nullptr;
    ASSERT_EQ(qvxGetReplayPair(&p, &r), qvxStsOk);
    EXPECT_EQ(p, 5);
    QvxReciprocalInfo info{};
    ASSERT_EQ(qvxReciprocalGetInfo(r, &info), qvxStsOk);
    EXPECT_EQ(info.signature, 0x00A00F11u);
    SweepOptions o;
    o.maxLen = 24;
    sweepRowKernel(viaDivVec, qvxmodel::divRowRcpWideModel, o);
}

TEST_P(PairPath, DividesAsItsKernelsModel) {
    const int32_t p = GetParam();
    ASSERT_EQ(qvxSetReplayPair(p, nullptr), qvxStsOk);
    for (const uint32_t mode : {0x1F80u, 0x5F80u, 0x7F80u}) {  // nearest, up, toward zero
        SCOPED_TRACE("path " + std::to_string(p) + ", MXCSR " + hex32(mode));
        ScopedMxcsr csr(mode);
        SweepOptions o;
        o.maxLen = 34;
        o.seed = mode + uint32_t(p);
        sweepRowKernel(viaDivVec, kModelOfPath[p], o);
        o.maxLen = 12;
        sweepRowKernel(viaImage, kModelOfPath[p], o);
        if (HasFatalFailure()) return;
    }
}
INSTANTIATE_TEST_SUITE_P(Paths, PairPath, ::testing::Range(0, 6));

}  // namespace
