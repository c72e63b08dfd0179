// qvxdemo as a process: exactly two lines, the first the quotient that the
// selected path gives on this processor.
#include <cstdio>
#include <gtest/gtest.h>

#include <qvx/codepath.h>

#include "dispatch/codepath_state.h"
#include "tests/models/path_models.h"
#include "tests/support/run_process.h"

namespace {

using namespace qvxtest;

// What the selected path must print for 12750 / 204: its kernel's model on
// a one-element row (where no kernel looks at alignment).
float expectedQuotient(uint32_t path) {
    const qvxmodel::PathModel model = qvxmodel::modelOfPath(path);
    if (model == nullptr) {
        ADD_FAILURE() << qvx::pathInfo(path).name << ": its kernel has no model";
        return 0.0f;
    }
    return model({204.0f}, {12750.0f}, RowAddresses{0x1000, 0x2000, 0x3000}).quotients.at(0);
}

TEST(Demo, PrintsTheDispatchedAndThePlainQuotient) {
    qvxSelectCodePath();
    const uint32_t path = qvx::currentPathIndex();
    char first[64];
    std::snprintf(first, sizeof first, "qvxiDiv(b, a) = %f\n", double(expectedQuotient(path)));

    const ProcessResult r = runProcess(underTestEmulator(QVX_DEMO_PATH));
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, std::string(first) + "        a / b = 62.500000\n")
        << "selected path " << path << " (" << qvx::pathInfo(path).name << ")";
}

// Output that cannot be written: a message on standard error and exit
// status 1, not a silent success.
TEST(Demo, FailsWhenItsOutputCannotBeWritten) {
#if defined(_WIN32)
    // Windows has no full device; a standard output without a handle stands
    // for a closed one.
    const ProcessResult r = runWithStdoutClosed(quotedPath(QVX_DEMO_PATH));
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.out.find("qvxdemo: cannot write to standard output"), std::string::npos) << r.out;
    std::printf("no full device on Windows: only a closed standard output checked\n");
#else
    struct Case {
        const char* what;
        const char* redirection;  // standard error to the pipe, then stdout away
    };
    const Case cases[] = {
        {"standard output on a full device", " 2>&1 >/dev/full"},
        {"standard output closed", " 2>&1 >&-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult r = runProcess(underTestEmulator(QVX_DEMO_PATH) + c.redirection);
        EXPECT_EQ(r.exitStatus, 1);
        // An emulator may write warnings of its own first.
        EXPECT_NE(r.out.find("qvxdemo: cannot write to standard output"), std::string::npos)
            << r.out;
    }
#endif
}

}  // namespace
