// Names of feature bits and paths, for reports, so that tools print what
// the library calls things (status names sit with their texts).
#include <qvx/codepath.h>
#include <qvx/status.h>

#include "dispatch/codepath_state.h"

namespace qvx {
namespace {

struct FeatureName {
    const char* name;
    const char* label;
};
// Indexed by bit number; keep in step with the qvxFeat macros.
constexpr FeatureName kFeatureNames[] = {
    {"qvxFeatMmx", "MMX"},
    {"qvxFeatSse", "SSE"},
    {"qvxFeatSse2", "SSE2"},
    {"qvxFeatSse3", "SSE3"},
    {"qvxFeatSsse3", "SSSE3"},
    {"qvxFeatMovbe", "MOVBE"},
    {"qvxFeatSse41", "SSE4.1"},
    {"qvxFeatSse42", "SSE4.2"},
    {"qvxFeatAvx", "AVX"},
    {"qvxFeatAvxOs", "OS saves the AVX state"},
    {"qvxFeatAes", "AES"},
    {"qvxFeatPclmulqdq", "PCLMULQDQ"},
    {"qvxFeatFamily11Ext", "family-11 extension"},
};
constexpr int32_t kFeatureCount = sizeof kFeatureNames / sizeof kFeatureNames[0];

const FeatureName* featureName(int32_t bit) {
    return bit >= 0 && bit < kFeatureCount ? &kFeatureNames[bit] : nullptr;
}

}  // namespace
}  // namespace qvx

extern "C" {

QVX_API const char* qvxGetFeatureName(int32_t bit) {
    const qvx::FeatureName* f = qvx::featureName(bit);
    return f ? f->name : nullptr;
}

QVX_API const char* qvxGetFeatureLabel(int32_t bit) {
    const qvx::FeatureName* f = qvx::featureName(bit);
    return f ? f->label : nullptr;
}

QVX_API const char* qvxGetCodePathName(int32_t index) {
    return qvx::isPathIndex(index) ? qvx::pathInfo(uint32_t(index)).name : nullptr;
}

QVX_API const char* qvxGetCodePathDescription(int32_t index) {
    return qvx::isPathIndex(index) ? qvx::pathInfo(uint32_t(index)).description : nullptr;
}

QVX_API const char* qvxGetCodePathKernel(int32_t index) {
    return qvx::isPathIndex(index) ? qvx::pathInfo(uint32_t(index)).kernel.name : nullptr;
}

QVX_API QvxFeatureMask qvxGetCodePathRequirements(int32_t index) {
    if (!qvx::isPathIndex(index)) return 0;
    // What qvxSetCodePathIndex checks: the selection's requirement and what
    // the kernel executes.
    const qvx::PathInfo& p = qvx::pathInfo(uint32_t(index));
    return p.selectNeeds | p.kernel.executes;
}

}  // extern "C"
