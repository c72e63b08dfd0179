// Built against the installed package: every installed public header from
// C++, the forced selection and one division on the base path.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <qvx/qvx.h>

int main() {
    if (std::strcmp(qvxGetVersion(), QVX_VERSION_STRING) != 0) return 2;
    if (qvxSelectCodePathByType(0) != qvxStsOk) return 1;
    float a[2] = {12750.0f, 1.0f}, b[2] = {204.0f, 0.0f}, c[2] = {0.0f, 0.0f};
    const qvxStatus s = qvxiDiv(b, 8, a, 8, c, 8, QvxSize{2, 1});
    if (s != qvxStsZeroDivisor || std::fabs(c[0] - 62.5f) > 1e-4f) {
        std::printf("qvxiDiv: status %d (%s), quotient %f\n", int(s), qvxGetStatusString(s),
                    double(c[0]));
        return 1;
    }
    std::printf("c++ consumer: %f, %s\n", double(c[0]), qvxGetStatusString(s));
    return 0;
}
