// The registry of code paths: for each path its name, what selecting it
// takes, what its kernel executes, the features it enables, the
// processor-type codes that force it and the kernel itself. Selection,
// forced selection, the running-path calls, the division tables, the tests
// and (through the selection probe) the scripts all read it.
//
// Baseline code only: it binds paths to kernels by address, and nothing of
// a kernel's instruction set may be compiled here. The tables have internal
// linkage (each file its own copy, no symbol shared between objects);
// pathInfo() in dispatch/codepath_state.h hands out the library's.
#ifndef QVX_CORE_PATH_REGISTRY_H
#define QVX_CORE_PATH_REGISTRY_H

#include <cstdint>

#include <qvx/codepath.h>

#include "div/row_kernels.h"

namespace qvx {

// Enabled-feature groups. A path enables the part of the processor's mask
// that its group holds: what every processor its selection can land on is
// known to offer, so that a caller testing qvxAreFeaturesEnabled never gets
// a feature the path's class does not guarantee.
namespace group {
// SSE processors: the base path needs nothing else.
constexpr QvxFeatureMask kSse = qvxFeatMmx | qvxFeatSse;
// SSE2 processors (and the forced selection's SSE2-class codes).
constexpr QvxFeatureMask kSse2 = kSse | qvxFeatSse2;
// SSSE3 processors all have SSE3 as well.
constexpr QvxFeatureMask kSsse3 = kSse2 | qvxFeatSse3 | qvxFeatSsse3;
// MOVBE only where the selection tested it: this path is the one chosen
// for it.
constexpr QvxFeatureMask kSsse3Movbe = kSsse3 | qvxFeatMovbe;
// SSE4.1 and the wider groups build on kSsse3, not kSsse3Movbe: their
// selection does not test MOVBE and their classes include processors
// without it, so it drops out there.
constexpr QvxFeatureMask kSse41 = kSsse3 | qvxFeatSse41;
constexpr QvxFeatureMask kSse42 = kSse41 | qvxFeatSse42;
// AES and PCLMULQDQ come with the later SSE4.2 processors. They are legacy
// SSE encodings, so this group (unlike kAvx) holds on a processor whose
// operating system does not save the AVX state: that is where such an AVX
// processor lands, its AVX bit dropped.
constexpr QvxFeatureMask kSse42Crypto = kSse42 | qvxFeatAes | qvxFeatPclmulqdq;
constexpr QvxFeatureMask kAvx = kSse42Crypto | qvxFeatAvx | qvxFeatAvxOs;
// No group holds qvxFeatFamily11Ext: no path's code uses it.

// The published values of the groups.
static_assert(kSse == 0x3 && kSse2 == 0x7 && kSsse3 == 0x1F && kSsse3Movbe == 0x3F, "");
static_assert(kSse41 == 0x5F && kSse42 == 0xDF && kSse42Crypto == 0xCDF && kAvx == 0xFDF, "");
}  // namespace group

// A run of processor-type codes that force a path, and the features that
// forcing enables (the whole group: no processor is asked).
struct ForcedTypes {
    int32_t first, last;
    QvxFeatureMask enables;
};
struct ForcedList {
    const ForcedTypes* rows;
    uint32_t count;
};
template <uint32_t N>
constexpr ForcedList forcedList(const ForcedTypes (&rows)[N]) {
    return {rows, N};
}

// The processor-type code of the wide-vector processors: the automatic
// selection takes a path marked needsWidePermission only while this type
// is permitted.
constexpr int32_t kWideVectorCpuType = 70;

struct PathInfo {
    const char* name;         // short name: tests, tools, messages
    const char* description;  // one line
    // The automatic selection tests the paths in this order (1 first) and
    // takes the first whose requirement the mask meets: selectNeeds, and
    // the wide-vector permission where needsWidePermission is set.
    uint32_t selectOrder;
    QvxFeatureMask selectNeeds;
    bool needsWidePermission;
    // The automatic selection's status when it lands here.
    qvxStatus selectStatus;
    // What the kernel executes. Where the processor lacks it, the path's
    // division cannot run (the selection then stores the refusing entry).
    QvxFeatureMask kernelNeeds;
    // The enabled features: the mask's part within this group.
    QvxFeatureMask enables;
    ForcedList forced;
    RowKernel kernel;
};

constexpr ForcedTypes kForcedBase[] = {
    {0, 0, group::kSse2},   {6, 11, group::kSse2},  {17, 17, group::kSse2},
    {32, 32, group::kSse2}, {65, 66, group::kSse2},
};
constexpr ForcedTypes kForcedSsse3[] = {{33, 34, group::kSsse3}, {67, 67, group::kSsse3}};
constexpr ForcedTypes kForcedSsse3Movbe[] = {{36, 36, group::kSsse3Movbe}};
constexpr ForcedTypes kForcedSse41[] = {
    {35, 35, group::kSse41}, {68, 68, group::kSse41},       {37, 37, group::kSse42},
    {69, 69, group::kSse42}, {38, 38, group::kSse42Crypto}, {71, 71, group::kSse42Crypto},
};
constexpr ForcedTypes kForcedAvx[] = {{kWideVectorCpuType, kWideVectorCpuType, group::kAvx}};

// Indexed by the path index, which callers see (qvxGetCodePathIndex,
// qvxSetCodePathIndex): a new path goes at the end. Paths 0, 1 and 4 share
// their kernel, 2 and 3 theirs.
// Fields: name, description; selectOrder, selectNeeds, needsWidePermission,
// selectStatus; kernelNeeds, enables, forced, kernel.
// clang-format off
constexpr PathInfo kPaths[] = {
    {"base", "SSE: reciprocal refinement, exact groups around zero divisors",
     6, 0, false, qvxStsCpuUnsupported,
     qvxFeatSse, group::kSse, forcedList(kForcedBase), divRowRcp},
    {"sse2", "SSE2 processors: the base path's implementation",
     5, qvxFeatSse2, false, qvxStsOk,
     qvxFeatSse, group::kSse2, {nullptr, 0}, divRowRcp},
    {"ssse3", "SSSE3: 16-element refined blocks, exact edges and guarded blocks",
     4, qvxFeatSsse3, false, qvxStsOk,
     qvxFeatSsse3, group::kSsse3, forcedList(kForcedSsse3), divRowGuarded},
    {"ssse3-movbe", "SSSE3 with MOVBE: the SSSE3 path's implementation",
     3, qvxFeatSsse3 | qvxFeatMovbe, false, qvxStsOk,
     qvxFeatSsse3, group::kSsse3Movbe, forcedList(kForcedSsse3Movbe), divRowGuarded},
    {"sse41", "SSE4.1: reciprocal refinement, as the base path",
     2, qvxFeatSse41, false, qvxStsOk,
     qvxFeatSse, group::kSse42Crypto, forcedList(kForcedSse41), divRowRcp},
    {"avx", "AVX: 8-lane reciprocal refinement, zero lanes replaced",
     1, qvxFeatAvx | qvxFeatAvxOs, true, qvxStsOk,
     qvxFeatAvx | qvxFeatAvxOs, group::kAvx, forcedList(kForcedAvx), divRowRcpWide},
};
// clang-format on
constexpr uint32_t kPathCount = sizeof kPaths / sizeof kPaths[0];

// Every order from 1 to kPathCount once; the last one requires nothing, so
// the selection always finds a path.
constexpr bool selectOrdersAreComplete() {
    for (uint32_t order = 1; order <= kPathCount; ++order) {
        uint32_t n = 0;
        for (const PathInfo& p : kPaths) n += p.selectOrder == order ? 1 : 0;
        if (n != 1) return false;
    }
    for (const PathInfo& p : kPaths)
        if (p.selectOrder == kPathCount && (p.selectNeeds != 0 || p.needsWidePermission))
            return false;
    return true;
}
static_assert(selectOrdersAreComplete(),
              "selection orders 1 to kPathCount, the last unconditional");

// Processor-type codes that name processors no path serves: the forced
// selection refuses them with qvxStsCpuUnsupported. Codes in neither these
// nor a path's list are unknown.
constexpr ForcedTypes kUnservedTypes[] = {{1, 5, 0}, {16, 16, 0}, {64, 64, 0}, {96, 96, 0}};

// The division tables have one entry per path and, after them, the
// refusing entry: the selection stores it where the processor lacks what
// the chosen path's kernel executes (a processor without SSE), so that a
// division checks its arguments and returns qvxStsNoCodePath instead of
// executing an instruction the processor lacks.
constexpr uint32_t kRefusingSlot = kPathCount;
constexpr uint32_t kDispatchSlots = kPathCount + 1;

}  // namespace qvx

#endif
