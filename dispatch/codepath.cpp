#include <atomic>

#include "core/cpu_features.h"
#include "core/host_arch.h"
#include "dispatch/codepath_state.h"

namespace qvx {

std::atomic<uint32_t> dispatchSlot{PathBase};

namespace {

// The rest of the process-wide record (its path index lives in
// dispatchSlot, which the divisions read inline, once per call). The slot
// and the enabled features are one record under a sequence lock: stores
// take turns, and the sequence is odd while one is under way.
struct CodePathState {
    std::atomic<uint32_t> sequence{0};
    std::atomic<QvxFeatureMask> enabledFeatures{group::kSse};
    std::atomic<uint32_t> wideVectorPermitted{1};
};
CodePathState state;

// A spin-wait hint where the host has one.
inline void spinPause() {
#if QVX_HOST_X86
    __builtin_ia32_pause();
#endif
}

// Waits for the record to be free and takes it; returns the sequence seen.
uint32_t beginStore() {
    uint32_t seq = state.sequence.load(std::memory_order_relaxed);
    for (;;) {
        if ((seq & 1) == 0 &&
            state.sequence.compare_exchange_weak(seq, seq + 1, std::memory_order_acquire,
                                                 std::memory_order_relaxed))
            break;
        spinPause();
        seq = state.sequence.load(std::memory_order_relaxed);
    }
    return seq;
}
void endStore(uint32_t seq) { state.sequence.store(seq + 2, std::memory_order_release); }

// The halves are stored with release and read with acquire: a reader that
// sees either half of a new pair then sees the odd sequence too, with no
// fence (which the thread sanitizer does not model).
void storeRecord(uint32_t slot, QvxFeatureMask features) {
    const uint32_t seq = beginStore();
    state.enabledFeatures.store(features, std::memory_order_release);
    dispatchSlot.store(slot, std::memory_order_release);
    endStore(seq);
}

bool hasAll(QvxFeatureMask mask, QvxFeatureMask bits) { return (mask & bits) == bits; }

// The path chosen, and where the division goes: its own entry, or the
// refusing one where the processor lacks what its kernel executes.
PathChoice choice(uint32_t pathIndex, QvxFeatureMask mask, qvxStatus status) {
    const PathInfo& p = kPaths[pathIndex];
    return {pathIndex, mask & p.enables, status,
            hasAll(mask, p.kernel.executes) ? pathIndex : kRefusingSlot};
}

void store(const PathChoice& c) { storeRecord(c.slot, c.enabledFeatures); }

}  // namespace

const PathInfo& pathInfo(uint32_t pathIndex) { return kPaths[pathIndex]; }

PathChoice choosePath(QvxFeatureMask mask, bool wideVectorPermitted) {
    for (uint32_t i : kSelectionOrder) {
        const PathInfo& p = kPaths[i];
        if (!hasAll(mask, p.selectNeeds)) continue;
        if (p.needsWidePermission && !wideVectorPermitted) continue;
        return choice(i, mask, p.selectStatus);
    }
    return choice(PathBase, mask, qvxStsCpuUnsupported);  // not reached: the last one holds
}

PathChoice pathChoiceFor(uint32_t pathIndex, QvxFeatureMask mask) {
    const PathInfo& p = kPaths[pathIndex];
    if (!hasAll(mask, p.selectNeeds | p.kernel.executes))
        return {pathIndex, 0, qvxStsCpuUnsupported, kRefusingSlot};
    return choice(pathIndex, mask, qvxStsOk);
}

bool forcedPath(int32_t cpuType, PathChoice* c) {
    const auto in = [cpuType](const ForcedTypes& t) {
        return cpuType >= t.first && cpuType <= t.last;
    };
    // No processor is asked: the type code vouches for the features.
    for (uint32_t i = 0; i < kPathCount; ++i) {
        const ForcedList& list = kPaths[i].forced;
        for (uint32_t r = 0; r < list.count; ++r) {
            if (in(list.rows[r])) {
                *c = {i, list.rows[r].enables, qvxStsOk, i};
                return true;
            }
        }
    }
    for (const ForcedTypes& t : kUnservedTypes) {
        if (in(t)) {
            *c = {0, 0, qvxStsCpuUnsupported, 0};
            return false;
        }
    }
    *c = {0, 0, qvxStsUnknownCpuType, 0};
    return false;
}

CodePathRecord currentRecord() {
    for (;;) {
        const uint32_t seq = state.sequence.load(std::memory_order_acquire);
        const CodePathRecord r{dispatchSlot.load(std::memory_order_acquire),
                               state.enabledFeatures.load(std::memory_order_acquire)};
        if ((seq & 1) == 0 && state.sequence.load(std::memory_order_relaxed) == seq) return r;
        spinPause();
    }
}

uint32_t storeEnabledFeatures(QvxFeatureMask features) {
    const uint32_t seq = beginStore();
    state.enabledFeatures.store(features, std::memory_order_release);
    endStore(seq);
    return 1;
}

void setPathIndexForTesting(uint32_t slot) {
    const uint32_t seq = beginStore();
    dispatchSlot.store(slot, std::memory_order_release);
    endStore(seq);
}

void resetCodePathStateForTesting() {
    storeRecord(PathBase, group::kSse);
    state.wideVectorPermitted.store(1);
}

}  // namespace qvx

using namespace qvx;

extern "C" {

QVX_API qvxStatus qvxSelectCodePath(void) {
    QvxFeatureMask mask = 0;  // not the request tag
    uint32_t regs[4] = {0, 0, 0, 0};
    qvxStatus status = qvxGetCpuFeatures(&mask, regs);
    if (status != qvxStsOk) {
        // No CPUID, so no SSE either: the base path, refusing to divide.
        store({PathBase, group::kSse, status, kRefusingSlot});
    } else {
        const PathChoice c = choosePath(mask, qvxIsCpuTypePermitted(kWideVectorCpuType) != 0);
        store(c);
        status = c.status;
    }
    // The vendor only changes the status, never the path.
    if (!hasCpuid() || !isExpectedVendor()) status = qvxStsForeignVendor;
    return status;
}

QVX_API int32_t qvxGetCodePathIndex(void) { return int32_t(currentPathIndex()); }

QVX_API qvxStatus qvxSetCodePathIndex(int32_t index) {
    if (!isPathIndex(index)) return qvxStsOutOfRange;
    QvxFeatureMask mask = 0;
    if (!getFeatureMaskCached(&mask)) return qvxStsCpuUnsupported;
    const PathChoice c = pathChoiceFor(uint32_t(index), mask);
    if (c.status != qvxStsOk) return c.status;
    store(c);
    return qvxStsOk;
}

QVX_API qvxStatus qvxSelectCodePathByType(int32_t cpuType) {
    if (cpuType == -1) return qvxInitCodePath();
    PathChoice c;
    if (!forcedPath(cpuType, &c)) return c.status;
    store(c);
    return qvxStsOk;
}

QVX_API qvxStatus qvxSelectCodePathByTypeChecked(int32_t cpuType) {
    if (cpuType == -1) return qvxInitCodePath();
    PathChoice c;
    if (!forcedPath(cpuType, &c)) return c.status;
    // Checked before anything is stored: no reader can see the path.
    QvxFeatureMask mask = 0;
    if (!getFeatureMaskCached(&mask)) return qvxStsCpuUnsupported;
    const PathInfo& p = kPaths[c.pathIndex];
    if (!hasAll(mask, p.selectNeeds | p.kernel.executes)) return qvxStsCpuUnsupported;
    store(c);
    return qvxStsOk;
}

QVX_API qvxStatus qvxInitCodePath(void) { return qvxSelectCodePath(); }

QVX_API qvxStatus qvxInitCodePathByType(int32_t cpuType) {
    return qvxSelectCodePathByType(cpuType);
}

QVX_API qvxStatus qvxSetEnabledFeatures(QvxFeatureMask features) {
    storeEnabledFeatures(features);
    return qvxStsOk;
}

QVX_API QvxFeatureMask qvxGetEnabledFeatures(void) {
    return state.enabledFeatures.load(std::memory_order_relaxed);
}

QVX_API uint32_t qvxAreFeaturesEnabled(QvxFeatureMask features) {
    return (qvxGetEnabledFeatures() & features) == features ? 1 : 0;
}

QVX_API qvxStatus qvxPermitCpuType(int32_t cpuType) {
    if (cpuType == kWideVectorCpuType)
        state.wideVectorPermitted.store(1, std::memory_order_relaxed);
    return qvxStsOk;
}

QVX_API uint32_t qvxIsCpuTypePermitted(int32_t cpuType) {
    if (cpuType != kWideVectorCpuType) return 1;
    return state.wideVectorPermitted.load(std::memory_order_relaxed) != 0 ? 1 : 0;
}

}  // extern "C"
