// The automatic selection and the demo on emulated processors (qemu-user
// reports their real CPUID and XGETBV): each reaches the path its features
// call for, and the demo prints exactly 62.5 on the paths that divide a
// one-element row exactly.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "tests/support/run_process.h"

namespace {

using namespace qvxtest;

bool haveEmulator() {
    return runProcess("command -v qemu-x86_64 >/dev/null && echo yes").out == "yes\n";
}

TEST(EmulatedCpu, SelectionAndDemoOnProcessorModels) {
    if (std::getenv("QVX_TEST_EMULATOR") != nullptr)
        GTEST_SKIP() << "already running under an emulator";
    if (!haveEmulator())
        GTEST_SKIP() << "qemu-x86_64 is not installed (scripts/install-test-deps.sh installs it)";
    struct Case {
        const char* cpu;
        unsigned path;
        uint64_t enabled;
        int status;
    };
    const Case cases[] = {
        {"qemu64", 1, 0x7, 20},  // another vendor's identification
        {"core2duo", 2, 0x1F, 0},        {"core2duo,+movbe", 3, 0x3F, 0},
        {"Nehalem", 4, 0xDF, 0},         {"Westmere", 4, 0xCDF, 0},
        {"Haswell,-xsave", 4, 0xCDF, 0},  // AVX reported, its state not enabled
        {"Haswell", 5, 0xFDF, 0},        {"Haswell,vendor=NotTheVendor", 5, 0xFDF, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cpu);
        const std::string qemu = std::string("qemu-x86_64 -cpu ") + c.cpu + " ";
        const ProcessResult probe = runProcess(qemu + "'" QVX_PROBE_PATH "' 2>/dev/null");
        unsigned path = 99;
        uint64_t enabled = 0;
        int status = -1;
        ASSERT_EQ(std::sscanf(probe.out.c_str(), "path=%u enabled=0x%" SCNx64 " status=%d", &path,
                              &enabled, &status),
                  3)
            << probe.out;
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(status, c.status);

        if (std::string(c.cpu).find("vendor=") != std::string::npos) continue;
        const ProcessResult demo = runProcess(qemu + "'" QVX_DEMO_PATH "' 2>/dev/null");
        EXPECT_EQ(demo.exitStatus, 0);
        EXPECT_NE(demo.out.find("\n        a / b = 62.500000\n"), std::string::npos) << demo.out;
        if (c.path == 2 || c.path == 3) {
            EXPECT_EQ(demo.out.rfind("qvxiDiv(b, a) = 62.500000\n", 0), 0u) << demo.out;
        }
    }
}

}  // namespace
