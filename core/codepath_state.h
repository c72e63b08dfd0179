// Internal side of the code-path record: the paths, the pure selection rule
// and the process-wide state that the division dispatch reads.
#ifndef QVX_CORE_CODEPATH_STATE_H
#define QVX_CORE_CODEPATH_STATE_H

#include <atomic>
#include <cstdint>

#include <qvx/codepath.h>

namespace qvx {

enum PathIndex : uint32_t {
    PathBase = 0,
    PathSse2 = 1,
    PathSsse3 = 2,
    PathSsse3Movbe = 3,
    PathSse41 = 4,
    PathAvx = 5,
};
constexpr uint32_t kPathCount = 6;

struct PathInfo {
    const char* name;         // short name, used by tests and tools
    const char* description;  // one line
    // What the path's kernel executes; a processor without these bits
    // cannot run the path.
    QvxFeatureMask kernelNeeds;
};
const PathInfo& pathInfo(uint32_t pathIndex);

struct PathChoice {
    uint32_t pathIndex;
    QvxFeatureMask enabledFeatures;
    qvxStatus status;  // qvxStsOk, or qvxStsCpuUnsupported for the base path
};
// The automatic selection's rule, from the feature mask alone (no vendor).
PathChoice choosePath(QvxFeatureMask mask, bool wideVectorPermitted);

// The choice that makes pathIndex (below kPathCount) the running path on a
// processor with this mask: the automatic selection's enabled features, or
// qvxStsCpuUnsupported where the mask lacks what the path requires.
PathChoice pathChoiceFor(uint32_t pathIndex, QvxFeatureMask mask);

// The forced selection's table; false for codes that leave the state alone,
// with *status saying why. Code -1 is not in it (it means automatic).
bool forcedPath(int32_t cpuType, PathChoice* choice);

// The selected path. Divisions read it once per call, inline: a relaxed
// machine load on x86, with acquire ordering so that a selection made on
// another thread is seen whole.
extern std::atomic<uint32_t> selectedPathIndex;
inline uint32_t currentPathIndex() { return selectedPathIndex.load(std::memory_order_acquire); }
uint32_t storeEnabledFeatures(QvxFeatureMask features);

// Test hooks.
void setPathIndexForTesting(uint32_t pathIndex);
void resetCodePathStateForTesting();

}  // namespace qvx

#endif
