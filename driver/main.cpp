// qvxdemo: shows how the dispatched division of 12750 by 204 rounds next to
// a plain division. The exact quotient is 62.5, so any last-place
// difference of the dispatched result shows in the printed digits.
#include <cstdio>

#include <qvx/codepath.h>
#include <qvx/div.h>

int main() {
    // Whatever the status, the selection leaves a usable path behind.
    qvxSelectCodePath();

    float a = 12750.0f;
    float b = 204.0f;
    float c = 0.0f;
    const int32_t step = 4;
    const QvxSize size = {1, 1};

    // The divisor image comes first: c = a / b.
    if (qvxiDiv(&b, step, &a, step, &c, step, size) != qvxStsOk) {
        std::printf("Error calling qvxiDiv!\n");
        return 1;
    }
    std::printf("qvxiDiv(b, a) = %f\n", static_cast<double>(c));
    std::printf("        a / b = %f\n", static_cast<double>(a) / static_cast<double>(b));
    return 0;
}
