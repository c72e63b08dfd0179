// Prints what the automatic selection stores on this processor, one line:
// "path=N enabled=0xM status=S mask=0xF". Run under emulators by the tests.
#include <cinttypes>
#include <cstdio>

#include <qvx/codepath.h>

#include "core/codepath_state.h"

int main() {
    const qvxStatus status = qvxSelectCodePath();
    QvxFeatureMask mask = 0;
    qvxGetCpuFeatures(&mask, nullptr);
    std::printf("path=%u enabled=0x%" PRIx64 " status=%d mask=0x%" PRIx64 "\n",
                qvx::currentPathIndex(), qvxGetEnabledFeatures(), int(status), mask);
    return 0;
}
