#include "tests/support/runnable.h"

#include "core/codepath_state.h"
#include "core/cpu_features.h"
#include "tests/models/x86_ops.h"

namespace qvxtest {

QvxFeatureMask hostFeatures() {
    QvxFeatureMask mask = 0;
    // Fake processors reset the cache when they go, so this is the real one.
    if (!qvx::getFeatureMaskCached(&mask)) return 0;
    return mask;
}

bool hostRuns(QvxFeatureMask needs) { return (hostFeatures() & needs) == needs; }

bool hostRunsPath(uint32_t pathIndex) { return hostRuns(qvx::pathInfo(pathIndex).kernelNeeds); }

std::string pathLabel(uint32_t pathIndex) {
    const qvx::PathInfo& p = qvx::pathInfo(pathIndex);
    return "path " + std::to_string(pathIndex) + " " + p.name + " (" + p.description + ")";
}

std::string featureNames(QvxFeatureMask mask) {
    static const struct {
        QvxFeatureMask bit;
        const char* name;
    } kNames[] = {{qvxFeatMmx, "MMX"},
                  {qvxFeatSse, "SSE"},
                  {qvxFeatSse2, "SSE2"},
                  {qvxFeatSse3, "SSE3"},
                  {qvxFeatSsse3, "SSSE3"},
                  {qvxFeatMovbe, "MOVBE"},
                  {qvxFeatSse41, "SSE4.1"},
                  {qvxFeatSse42, "SSE4.2"},
                  {qvxFeatAvx, "AVX"},
                  {qvxFeatAvxOs, "OS support for AVX"},
                  {qvxFeatAes, "AES"},
                  {qvxFeatPclmulqdq, "PCLMULQDQ"},
                  {qvxFeatFamily11Ext, "family-11 extension"}};
    std::string s;
    for (const auto& n : kNames)
        if (mask & n.bit) s += (s.empty() ? "" : " and ") + std::string(n.name);
    return s.empty() ? "nothing" : s;
}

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

ScopedPath::ScopedPath(uint32_t pathIndex) { qvx::setPathIndexForTesting(pathIndex); }
ScopedPath::~ScopedPath() { qvx::resetCodePathStateForTesting(); }

}  // namespace qvxtest
