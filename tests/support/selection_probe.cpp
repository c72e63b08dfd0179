// Prints what the automatic selection stores on this processor and what a
// division then returns, one line:
// "path=N enabled=0xM status=S mask=0xF name=NAME division=D".
// With a processor-type code as its argument it then forces that code and
// divides a row of 48 (whole blocks on every path), reporting that status.
// Run under emulators by the tests and scripts; baseline code only, so that
// it starts on processors without SSE.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include <qvx/codepath.h>
#include <qvx/div.h>

int main(int argc, char** argv) {
    qvxStatus status = qvxSelectCodePath();
    QvxFeatureMask mask = 0;
    qvxGetCpuFeatures(&mask, nullptr);
    constexpr int kLen = 48;
    float a[kLen], b[kLen], c[kLen];
    for (int i = 0; i < kLen; ++i) a[i] = 12750.0f, b[i] = 204.0f;
    int32_t len = 1;
    if (argc > 1) {
        status = qvxSelectCodePathByType(int32_t(std::atoi(argv[1])));
        len = kLen;
    }
    const qvxStatus division = qvxiDiv(b, 4 * len, a, 4 * len, c, 4 * len, QvxSize{len, 1});
    const int32_t path = qvxGetCodePathIndex();
    std::printf("path=%d enabled=0x%" PRIx64 " status=%d mask=0x%" PRIx64 " name=%s division=%d\n",
                int(path), qvxGetEnabledFeatures(), int(status), mask, qvxGetCodePathName(path),
                int(division));
    return 0;
}
