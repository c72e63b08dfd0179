#include "tests/support/runnable.h"

#include <cctype>

#include <qvx/replay.h>

#include "core/cpu_features.h"
#include "core/host_arch.h"
#include "dispatch/codepath_state.h"
#include "tests/models/x86_ops.h"

namespace qvxtest {

QvxFeatureMask hostFeatures() {
    QvxFeatureMask mask = 0;
    // Fake processors reset the cache when they go, so this is the real one.
    if (!qvx::getFeatureMaskCached(&mask)) return 0;
    return mask;
}

// Off x86 the processor has no features to ask for, and needs none: every
// kernel is its portable form or the replay pair's replay, every path the
// pair's path (ScopedPath).
bool hostRuns(QvxFeatureMask needs) { return !QVX_HOST_X86 || (hostFeatures() & needs) == needs; }

bool hostRunsPath(uint32_t pathIndex) { return hostRuns(qvx::pathInfo(pathIndex).kernel.executes); }

std::string pathLabel(uint32_t pathIndex) {
    const qvx::PathInfo& p = qvx::pathInfo(pathIndex);
    return "path " + std::to_string(pathIndex) + " " + p.name + " (" + p.description + ")";
}

std::string featureNames(QvxFeatureMask mask) {
    std::string s;
    for (int32_t b = 0; b < 64; ++b) {
        if ((mask & (QvxFeatureMask(1) << b)) == 0) continue;
        const char* label = qvxGetFeatureLabel(b);
        s += (s.empty() ? "" : " and ") + (label ? std::string(label) : "bit " + std::to_string(b));
    }
    return s.empty() ? "nothing" : s;
}

std::string pathTestName(const ::testing::TestParamInfo<uint32_t>& info) {
    std::string name = "p" + std::to_string(info.param) + "_" + qvx::pathInfo(info.param).name;
    // Test names may hold only letters, digits and underscores, so a name like "a-b" at index 4
    // becomes "p4_a_b".
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

void PerPath::SetUp() {
    // The skip returns from SetUp, leaving selected_ empty; the reset in TearDown then does
    // nothing.
    QVX_SKIP_UNLESS_HOST_RUNS_PATH(path());
    selected_.emplace(path());
}

void PerPath::TearDown() { selected_.reset(); }

bool followsPublishedArithmetic(std::string* why) {
    if (qvxmodel::rcp(qvxmodel::floatOf(0x7F000000)) != 0.0f) {
        *why = "this processor's approximate reciprocal does not flush 2^127 to zero";
        return false;
    }
    if (qvxmodel::bitsOf(qvxmodel::mul(qvxmodel::floatOf(0xFFC00000),
                                       qvxmodel::floatOf(0x7FC00001))) != 0xFFC00000) {
        *why = "this processor does not return the first NaN operand of a multiplication";
        return false;
    }
    return true;
}

#if QVX_HOST_X86
ScopedPath::ScopedPath(uint32_t pathIndex) { qvx::setPathIndexForTesting(pathIndex); }
ScopedPath::~ScopedPath() { qvx::resetCodePathStateForTesting(); }
#else
// No kernels: the path divides as the replay pair's, with the built-in
// reciprocal; afterwards the default pair's path again (the tests set no
// other reciprocal).
namespace {
int32_t defaultPairPath() {
    static const int32_t path = [] {
        int32_t p = 0;
        const QvxReciprocal* r = nullptr;
        qvxGetReplayPair(&p, &r);
        return p;
    }();
    return path;
}
}  // namespace
ScopedPath::ScopedPath(uint32_t pathIndex) {
    defaultPairPath();
    qvx::setPathIndexForTesting(pathIndex);
    qvxSetReplayPair(int32_t(pathIndex), nullptr);
}
ScopedPath::~ScopedPath() {
    qvx::resetCodePathStateForTesting();
    qvxSetReplayPair(defaultPairPath(), nullptr);
}
#endif

}  // namespace qvxtest
