// Internal side of the code-path record: the pure selection rules and the
// process-wide state that the division dispatch reads.
#ifndef QVX_DISPATCH_CODEPATH_STATE_H
#define QVX_DISPATCH_CODEPATH_STATE_H

#include <atomic>
#include <cstdint>

#include <qvx/codepath.h>

#include "dispatch/path_registry.h"

namespace qvx {

// Names for the registry's first indices (dispatch/path_registry.h), for code
// that means one path in particular.
enum PathIndex : uint32_t {
    PathBase = 0,
    PathSse2 = 1,
    PathSsse3 = 2,
    PathSsse3Movbe = 3,
    PathSse41 = 4,
    PathAvx = 5,
};
static_assert(PathAvx < kPathCount, "");

// The registry's entry of a path (below kPathCount).
const PathInfo& pathInfo(uint32_t pathIndex);
// Whether a caller's index names a path.
inline bool isPathIndex(int32_t index) { return index >= 0 && uint32_t(index) < kPathCount; }

struct PathChoice {
    uint32_t pathIndex;
    QvxFeatureMask enabledFeatures;
    qvxStatus status;  // the registry's selectStatus, or why nothing is chosen
    // The division tables' entry: pathIndex, or kRefusingSlot where the
    // processor lacks what the path's kernel executes.
    uint32_t slot;
};
// The automatic selection's rule, from the feature mask alone (no vendor).
PathChoice choosePath(QvxFeatureMask mask, bool wideVectorPermitted);

// The choice that makes pathIndex (below kPathCount) the running path on a
// processor with this mask: the automatic selection's enabled features, or
// qvxStsCpuUnsupported where the mask lacks what the path requires.
PathChoice pathChoiceFor(uint32_t pathIndex, QvxFeatureMask mask);

// The forced selection's table; false for codes that leave the state alone,
// with choice->status saying why. Code -1 is not in it (it means automatic).
bool forcedPath(int32_t cpuType, PathChoice* choice);

// The division tables' entry in use (0 to kRefusingSlot). Divisions read it
// once per call, inline: a plain machine load on x86, with acquire
// ordering so that a selection made on another thread is seen whole.
// Stored only together with the enabled features (currentRecord).
extern std::atomic<uint32_t> dispatchSlot;
inline uint32_t currentDispatchSlot() { return dispatchSlot.load(std::memory_order_acquire); }
// The record's pathIndex: the path the selection stored, 0 to 5. The
// refusing entry stands for the base path, which is what the selection
// chose there.
inline uint32_t currentPathIndex() {
    const uint32_t slot = currentDispatchSlot();
    return slot == kRefusingSlot ? uint32_t(PathBase) : slot;
}
// The slot and the enabled features as one store left them: a reader never
// sees the slot of one selection with the features of another, and after
// selections at once the record is the pair the last to finish stored.
struct CodePathRecord {
    uint32_t slot;
    QvxFeatureMask enabledFeatures;
};
CodePathRecord currentRecord();
// Replaces the features, keeping the slot.
uint32_t storeEnabledFeatures(QvxFeatureMask features);

// Test hooks. The first takes a path index or kRefusingSlot and leaves the
// enabled features alone.
void setPathIndexForTesting(uint32_t slot);
void resetCodePathStateForTesting();

}  // namespace qvx

#endif
