// The default report: the processor, the feature mask, the automatic
// selection, the approximate reciprocal of 204 and the demo's division on
// every path.
#ifndef QVX_TOOLS_QVXINFO_REPORT_H
#define QVX_TOOLS_QVXINFO_REPORT_H

#include <cstdint>
#include <vector>

#include <qvx/codepath.h>
#include <qvx/cpu_description.h>
#include <qvx/status.h>

namespace qvxinfo {

constexpr float kDemoDividend = 12750.0f;
constexpr float kDemoDivisor = 204.0f;

struct PathResult {
    bool listed = false;  // reported on (every path, or the one asked for)
    bool runs = false;
    qvxStatus status = qvxStsOk;
    float quotient = 0.0f;
};

struct Report {
    bool cpuidOk = false;
    uint32_t leaf0[4] = {};  // EAX, EBX, ECX, EDX
    uint32_t leaf1[4] = {};
    char vendor[13] = {};
    CpuDescription cpu = {};
    QvxFeatureMask mask = 0;
    bool avxStateSaved = false;

    int32_t path = 0;
    qvxStatus status = qvxStsOk;
    QvxFeatureMask enabled = 0;

    bool haveRcp = false;     // the processor reports SSE
    float rcp = 0.0f;         // its approximate reciprocal of kDemoDivisor
    float rcpRounded = 0.0f;  // the correctly rounded one

    int32_t only = -1;  // the one path divided on, or kAllPaths
    std::vector<PathResult> paths;
};

// Divides on path `only`, or on every path for kAllPaths. Leaves the
// record as the automatic selection makes it.
Report gather(int32_t only);

void printText(const Report& r);
void printJson(const Report& r);

}  // namespace qvxinfo

#endif
