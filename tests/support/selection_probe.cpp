// Prints what the automatic selection stores on this processor and what a
// division then returns, one line:
// "path=N enabled=0xM status=S mask=0xF name=NAME division=D".
// Run under emulators by the tests and scripts; baseline code only, so that
// it starts on processors without SSE.
#include <cinttypes>
#include <cstdio>

#include <qvx/codepath.h>
#include <qvx/div.h>

int main() {
    const qvxStatus status = qvxSelectCodePath();
    QvxFeatureMask mask = 0;
    qvxGetCpuFeatures(&mask, nullptr);
    float a = 12750.0f, b = 204.0f, c = 0.0f;
    const qvxStatus division = qvxiDiv(&b, 4, &a, 4, &c, 4, QvxSize{1, 1});
    const int32_t path = qvxGetCodePathIndex();
    std::printf("path=%d enabled=0x%" PRIx64 " status=%d mask=0x%" PRIx64 " name=%s division=%d\n",
                int(path), qvxGetEnabledFeatures(), int(status), mask, qvxGetCodePathName(path),
                int(division));
    return 0;
}
