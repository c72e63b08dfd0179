// qvxdemo: shows how the dispatched division of 12750 by 204 rounds next to
// a plain division. The exact quotient is 62.5, so any last-place
// difference of the dispatched result shows in the printed digits.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <qvx/codepath.h>
#include <qvx/div.h>

#include "support/platform.h"

namespace {

// Output that never arrived is a failure as well: a full disk or a closed
// standard output shows only here, since stdout is buffered until the flush.
int finish(int status, bool written) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || !written) {
        const int error = errno;
        std::fprintf(stderr, "qvxdemo: cannot write to standard output%s%s\n",
                     error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
        return 1;
    }
    return status;
}

}  // namespace

int main() {
    qvx::platform::writeLineEndsAsIs(stdout);  // the same bytes on every platform
    // The status never stops the demo: where no path can run here, the
    // division says so and the error line follows.
    qvxSelectCodePath();

    float a = 12750.0f;
    float b = 204.0f;
    float c = 0.0f;
    const int32_t step = 4;
    const QvxSize size = {1, 1};

    // The divisor image comes first: c = a / b.
    if (qvxiDiv(&b, step, &a, step, &c, step, size) != qvxStsOk)
        return finish(1, std::printf("Error calling qvxiDiv!\n") >= 0);
    const bool first = std::printf("qvxiDiv(b, a) = %f\n", static_cast<double>(c)) >= 0;
    const bool second =
        std::printf("        a / b = %f\n", static_cast<double>(a) / static_cast<double>(b)) >= 0;
    return finish(0, first && second);
}
