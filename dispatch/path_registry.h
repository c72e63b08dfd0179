// The registry of code paths: for each path its name, what selecting it
// takes, the features it enables, the processor-type codes that force it
// and the kernel it runs, and the order in which the automatic selection
// tries them. Selection, forced selection, the running-path calls, the
// division tables, the tests and (through the selection probe) the scripts
// all read it.
//
// Baseline code only: it binds paths to kernels by address, and nothing of
// a kernel's instruction set may be compiled here. The tables have internal
// linkage (each file its own copy, no symbol shared between objects);
// pathInfo() in dispatch/codepath_state.h hands out the library's.
#ifndef QVX_DISPATCH_PATH_REGISTRY_H
#define QVX_DISPATCH_PATH_REGISTRY_H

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

// The processor-type code of the wide-vector processors: the automatic
// selection takes a path marked needsWidePermission only while this type
// is permitted.
constexpr int32_t kWideVectorCpuType = 70;

// A row kernel that paths run: its entry point, its name for reports and
// what it executes. Where the processor lacks that, the path's division
// cannot run (the selection then stores the refusing entry).
struct KernelInfo {
    RowKernel entry;
    const char* name;
    QvxFeatureMask executes;
};
namespace kernel {
constexpr KernelInfo kRcp{divRowRcp, "divRowRcp", qvxFeatSse};
constexpr KernelInfo kGuarded{divRowGuarded, "divRowGuarded", qvxFeatSsse3};
constexpr KernelInfo kRcpWide{divRowRcpWide, "divRowRcpWide", qvxFeatAvx | qvxFeatAvxOs};
}  // namespace kernel

// One path. Rows are written as path(name, description) followed by the
// named setters below, so that every field is named where it is given.
struct PathInfo {
    const char* name;         // short name: tests, tools, messages
    const char* description;  // one line
    // What the automatic selection requires of the mask: selectNeeds, and
    // the wide-vector permission where needsWidePermission is set.
    QvxFeatureMask selectNeeds;
    bool needsWidePermission;
    // The automatic selection's status when it lands here.
    qvxStatus selectStatus;
    // The enabled features: the mask's part within this group.
    QvxFeatureMask enables;
    ForcedList forced;
    KernelInfo kernel;
    bool kernelGiven;  // running() was called

    constexpr PathInfo selectedOn(QvxFeatureMask needs) const {
        PathInfo p = *this;
        p.selectNeeds = needs;
        return p;
    }
    constexpr PathInfo onlyWhileWidePermitted() const {
        PathInfo p = *this;
        p.needsWidePermission = true;
        return p;
    }
    constexpr PathInfo selectionStatus(qvxStatus status) const {
        PathInfo p = *this;
        p.selectStatus = status;
        return p;
    }
    constexpr PathInfo enabling(QvxFeatureMask group) const {
        PathInfo p = *this;
        p.enables = group;
        return p;
    }
    template <uint32_t N>
    constexpr PathInfo forcedBy(const ForcedTypes (&rows)[N]) const {
        PathInfo p = *this;
        p.forced = {rows, N};
        return p;
    }
    constexpr PathInfo running(const KernelInfo& k) const {
        PathInfo p = *this;
        p.kernel = k;
        p.kernelGiven = true;
        return p;
    }
};
// A path that the selection takes on any mask with qvxStsOk, enables
// nothing and is forced by no code; its kernel must be given (running).
constexpr PathInfo path(const char* name, const char* description) {
    return {name, description, 0, false, qvxStsOk, 0, {nullptr, 0}, {nullptr, nullptr, 0}, false};
}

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
// qvxSetCodePathIndex): a new path goes at the end.
constexpr PathInfo kPaths[] = {
    path("base", "SSE: reciprocal refinement, exact groups around zero divisors")
        .selectionStatus(qvxStsCpuUnsupported)
        .enabling(group::kSse)
        .forcedBy(kForcedBase)
        .running(kernel::kRcp),
    path("sse2", "SSE2 processors: the base path's implementation")
        .selectedOn(qvxFeatSse2)
        .enabling(group::kSse2)
        .running(kernel::kRcp),
    path("ssse3", "SSSE3: 16-element refined blocks, exact edges and guarded blocks")
        .selectedOn(qvxFeatSsse3)
        .enabling(group::kSsse3)
        .forcedBy(kForcedSsse3)
        .running(kernel::kGuarded),
    path("ssse3-movbe", "SSSE3 with MOVBE: the SSSE3 path's implementation")
        .selectedOn(qvxFeatSsse3 | qvxFeatMovbe)
        .enabling(group::kSsse3Movbe)
        .forcedBy(kForcedSsse3Movbe)
        .running(kernel::kGuarded),
    path("sse41", "SSE4.1: reciprocal refinement, as the base path")
        .selectedOn(qvxFeatSse41)
        .enabling(group::kSse42Crypto)
        .forcedBy(kForcedSse41)
        .running(kernel::kRcp),
    path("avx", "AVX: 8-lane reciprocal refinement, zero lanes replaced")
        .selectedOn(qvxFeatAvx | qvxFeatAvxOs)
        .onlyWhileWidePermitted()
        .enabling(group::kAvx)
        .forcedBy(kForcedAvx)
        .running(kernel::kRcpWide),
};
constexpr uint32_t kPathCount = sizeof kPaths / sizeof kPaths[0];

constexpr bool everyPathRunsAKernel() {
    for (const PathInfo& p : kPaths)
        if (!p.kernelGiven) return false;
    return true;
}
static_assert(everyPathRunsAKernel(), "every registry entry names its kernel with running()");

// The index of the path called name; kPathCount where none is.
constexpr uint32_t pathNamed(const char* name) {
    for (uint32_t i = 0; i < kPathCount; ++i) {
        const char* a = kPaths[i].name;
        const char* b = name;
        while (*a != '\0' && *a == *b) ++a, ++b;
        if (*a == *b) return i;
    }
    return kPathCount;
}

// The automatic selection tests the paths in this order and takes the
// first whose requirement the mask meets. A new path goes where it ranks;
// no other entry changes.
constexpr uint32_t kSelectionOrder[] = {
    pathNamed("avx"),   pathNamed("sse41"), pathNamed("ssse3-movbe"),
    pathNamed("ssse3"), pathNamed("sse2"),  pathNamed("base"),
};

// Every path once; the last one requires nothing, so the selection always
// finds a path.
constexpr bool selectionOrderIsComplete() {
    if (sizeof kSelectionOrder / sizeof kSelectionOrder[0] != kPathCount) return false;
    for (uint32_t i = 0; i < kPathCount; ++i) {
        uint32_t n = 0;
        for (uint32_t listed : kSelectionOrder) n += listed == i ? 1 : 0;
        if (n != 1) return false;
    }
    const PathInfo& last = kPaths[kSelectionOrder[kPathCount - 1]];
    return last.selectNeeds == 0 && !last.needsWidePermission;
}
static_assert(selectionOrderIsComplete(),
              "the selection order lists every path once, the last unconditional");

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
