// Prints what the library's own automatic selection decides on the
// processor it runs on, as one line of JSON, for comparison with qvxinfo
// under the same (possibly emulated) processor.
#include <cinttypes>
#include <cstdio>

#include "core/codepath.h"
#include "core/codepath_state.h"

int main() {
    QvxFeatureMask mask = 0;
    const qvxStatus query = qvxGetCpuFeatures(&mask, nullptr);
    const qvxStatus status = qvxSelectCodePath();
    std::printf("{\"path\": %" PRIu32 ", \"status\": %" PRId32 ", \"enabled_features\": %" PRIu64
                ", \"mask\": %" PRIu64 ", \"query\": %" PRId32 "}\n",
                qvx::currentPathIndex(), status, qvxGetEnabledFeatures(), mask, query);
    return 0;
}
