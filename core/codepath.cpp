/*
 * Keeps the process-wide choice of division path and the mask of enabled features, and offers the
 * calls that change or read them. A path is chosen from the detected processor features, by its
 * index, or from a processor type code looked up in a table. Each of these routes yields a
 * PathChoice, and storePath then writes its mask and index. Automatic selection stores a path even
 * when it reports an error, whereas a refused index or type code leaves the record as it was.
 */
#include <atomic>

#include "core/codepath_state.h"
#include "core/cpu_features.h"

namespace qvx {

// Starts at PathBase, so divisions made before any selection take the base path.
std::atomic<uint32_t> selectedPathIndex{PathBase};

namespace {

constexpr int32_t kWideVectorCpuType = 70;

// The rest of the process-wide record (its path index is selectedPathIndex,
// which the divisions read inline, once per call).
struct CodePathState {
    std::atomic<QvxFeatureMask> enabledFeatures{qvxFeatMmx | qvxFeatSse};
    std::atomic<uint32_t> wideVectorPermitted{1};
};
CodePathState state;

// Indexed directly by path number, so the entries must stay in the order of the Path constants.
// The masks ask for less than kRule in pathChoiceFor does: the ssse3-movbe entry lists only SSSE3,
// and the sse41 entry only SSE.
constexpr PathInfo kPaths[kPathCount] = {
    {"base", "SSE: reciprocal refinement, exact groups around zero divisors", qvxFeatSse},
    {"sse2", "SSE2 processors: the base path's implementation", qvxFeatSse},
    {"ssse3", "SSSE3: 16-element refined blocks, exact edges and guarded blocks", qvxFeatSsse3},
    {"ssse3-movbe", "SSSE3 with MOVBE: the SSSE3 path's implementation", qvxFeatSsse3},
    {"sse41", "SSE4.1: reciprocal refinement, as the base path", qvxFeatSse},
    {"avx", "AVX: 8-lane reciprocal refinement, zero lanes replaced", qvxFeatAvx | qvxFeatAvxOs},
};

// Maps an inclusive range of type codes to an outcome. The ranges in kForced do not overlap, so
// the order of its rows does not affect the result.
struct ForcedRow {
    int32_t first, last;
    uint32_t pathIndex;
    QvxFeatureMask enabledFeatures;
    qvxStatus status;
};
// Codes not listed are unknown. Rows that are unsupported leave the state
// alone; their path and mask are not used.
constexpr ForcedRow kForced[] = {
    {0, 0, PathBase, 0x7, qvxStsOk},      {6, 11, PathBase, 0x7, qvxStsOk},
    {17, 17, PathBase, 0x7, qvxStsOk},    {32, 32, PathBase, 0x7, qvxStsOk},
    {65, 66, PathBase, 0x7, qvxStsOk},    {33, 34, PathSsse3, 0x1F, qvxStsOk},
    {67, 67, PathSsse3, 0x1F, qvxStsOk},  {36, 36, PathSsse3Movbe, 0x3F, qvxStsOk},
    {35, 35, PathSse41, 0x5F, qvxStsOk},  {68, 68, PathSse41, 0x5F, qvxStsOk},
    {37, 37, PathSse41, 0xDF, qvxStsOk},  {69, 69, PathSse41, 0xDF, qvxStsOk},
    {38, 38, PathSse41, 0xCDF, qvxStsOk}, {71, 71, PathSse41, 0xCDF, qvxStsOk},
    {70, 70, PathAvx, 0xFDF, qvxStsOk},   {1, 5, 0, 0, qvxStsCpuUnsupported},
    {16, 16, 0, 0, qvxStsCpuUnsupported}, {64, 64, 0, 0, qvxStsCpuUnsupported},
    {96, 96, 0, 0, qvxStsCpuUnsupported},
};

// The mask goes first and the index follows with a release store, so a thread that acquires the
// new index also sees this mask or a later one.
void storePath(uint32_t pathIndex, QvxFeatureMask features) {
    qvxSetEnabledFeatures(features);
    selectedPathIndex.store(pathIndex, std::memory_order_release);
}

}  // namespace

// Does no range check; callers must pass an index below kPathCount.
const PathInfo& pathInfo(uint32_t pathIndex) { return kPaths[pathIndex]; }

// Tests run from the most demanding path down and the first match wins, so moving a weaker test up
// would hide the paths after it. Without wide-vector permission an AVX processor falls through to
// the SSE4.1 test. The last return still names a usable record, PathBase, along with its error
// status.
PathChoice choosePath(QvxFeatureMask mask, bool wideVectorPermitted) {
    const auto has = [mask](QvxFeatureMask bits) { return (mask & bits) == bits; };
    if (has(qvxFeatAvx | qvxFeatAvxOs) && wideVectorPermitted)
        return {PathAvx, mask & 0xFDF, qvxStsOk};
    if (has(qvxFeatSse41)) return {PathSse41, mask & 0xCDF, qvxStsOk};
    if (has(qvxFeatSsse3 | qvxFeatMovbe)) return {PathSsse3Movbe, mask & 0x3F, qvxStsOk};
    if (has(qvxFeatSsse3)) return {PathSsse3, mask & 0x1F, qvxStsOk};
    if (has(qvxFeatSse2)) return {PathSse2, mask & 0x7, qvxStsOk};
    return {PathBase, mask & 0x3, qvxStsCpuUnsupported};
}

// Judges one given path instead of searching for the best. The result keeps only features that the
// processor has and the path enables: under the third rule a mask of 0xFDF is trimmed to 0x1F. The
// index must already be below kPathCount.
PathChoice pathChoiceFor(uint32_t pathIndex, QvxFeatureMask mask) {
    // What each path's automatic selection requires, and the features it
    // then enables.
    static constexpr struct {
        QvxFeatureMask requires, enables;
    } kRule[kPathCount] = {
        {qvxFeatSse, 0x3},
        {qvxFeatSse2, 0x7},
        {qvxFeatSsse3, 0x1F},
        {qvxFeatSsse3 | qvxFeatMovbe, 0x3F},
        {qvxFeatSse41, 0xCDF},
        {qvxFeatAvx | qvxFeatAvxOs, 0xFDF},
    };
    const auto& r = kRule[pathIndex];
    if ((mask & r.requires) != r.requires) return {pathIndex, 0, qvxStsCpuUnsupported};
    return {pathIndex, mask & r.enables, qvxStsOk};
}

// Fills choice on every outcome, so the caller can read the status after a false return. Code 8
// lies in the row 6 to 11 and gives PathBase with mask 0x7; code 12 matches no row and is reported
// as unknown.
bool forcedPath(int32_t cpuType, PathChoice* choice) {
    for (const ForcedRow& row : kForced) {
        if (cpuType >= row.first && cpuType <= row.last) {
            *choice = {row.pathIndex, row.enabledFeatures, row.status};
            return row.status == qvxStsOk;
        }
    }
    *choice = {0, 0, qvxStsUnknownCpuType};
    return false;
}

uint32_t storeEnabledFeatures(QvxFeatureMask features) {
    state.enabledFeatures.store(features, std::memory_order_relaxed);
    return 1;
}

// Leaves the enabled mask untouched and checks neither the range nor the processor.
void setPathIndexForTesting(uint32_t pathIndex) {
    selectedPathIndex.store(pathIndex, std::memory_order_release);
}

// Must repeat the initial values given where these variables are defined.
void resetCodePathStateForTesting() {
    selectedPathIndex.store(PathBase);
    state.enabledFeatures.store(qvxFeatMmx | qvxFeatSse);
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
        // With no feature mask to judge by, falls back to the same record the process starts with.
        storePath(PathBase, qvxFeatMmx | qvxFeatSse);
    } else {
        const PathChoice c = choosePath(mask, qvxIsCpuTypePermitted(kWideVectorCpuType) != 0);
        storePath(c.pathIndex, c.enabledFeatures);
        status = c.status;
    }
    // The vendor only changes the status, never the path.
    if (!hasCpuid() || !isExpectedVendor()) status = qvxStsForeignVendor;
    return status;
}

QVX_API int32_t qvxGetCodePathIndex(void) { return int32_t(currentPathIndex()); }

QVX_API const char* qvxGetCodePathName(int32_t index) {
    if (index < 0 || uint32_t(index) >= kPathCount) return nullptr;
    return pathInfo(uint32_t(index)).name;
}

QVX_API qvxStatus qvxSetCodePathIndex(int32_t index) {
    if (index < 0 || uint32_t(index) >= kPathCount) return qvxStsOutOfRange;
    QvxFeatureMask mask = 0;
    if (!getFeatureMaskCached(&mask)) return qvxStsCpuUnsupported;
    // The index alone is not enough: the processor must meet the path's rule, and a refusal
    // returns before anything is stored.
    const PathChoice c = pathChoiceFor(uint32_t(index), mask);
    if (c.status != qvxStsOk) return c.status;
    storePath(c.pathIndex, c.enabledFeatures);
    return qvxStsOk;
}

QVX_API qvxStatus qvxSelectCodePathByType(int32_t cpuType) {
    // Handled before the lookup, since the table has no row for -1 and would report it as unknown.
    if (cpuType == -1) return qvxInitCodePath();
    PathChoice c;
    if (!forcedPath(cpuType, &c)) return c.status;
    // The table's mask is stored as it stands, without querying the processor, so the caller
    // answers for the type code.
    storePath(c.pathIndex, c.enabledFeatures);
    return qvxStsOk;
}

QVX_API qvxStatus qvxInitCodePath(void) { return qvxSelectCodePath(); }

QVX_API qvxStatus qvxInitCodePathByType(int32_t cpuType) {
    return qvxSelectCodePathByType(cpuType);
}

// Replaces the mask only; the selected path stays as it is until a selection call, which
// overwrites this mask.
QVX_API qvxStatus qvxSetEnabledFeatures(QvxFeatureMask features) {
    storeEnabledFeatures(features);
    return qvxStsOk;
}

QVX_API QvxFeatureMask qvxGetEnabledFeatures(void) {
    return state.enabledFeatures.load(std::memory_order_relaxed);
}

QVX_API uint32_t qvxAreFeaturesEnabled(QvxFeatureMask features) {
    // Every requested bit must be set: with 0x1F enabled, asking for 0x21 leaves 0x01 and returns
    // 0. An empty request returns 1.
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
