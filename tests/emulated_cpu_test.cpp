// The automatic selection, a division and the demo on the emulated
// processors of tests/emulated/cpus.tsv (qemu-user reports their real
// CPUID and XGETBV): each reaches the path its features call for, and the
// demo prints exactly 62.5 on the paths that divide a one-element row
// exactly. Also, natively: the table names registered paths only and
// reaches every one of them.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <string>

#include "dispatch/codepath_state.h"
#include "tests/support/emulated_cpus.h"
#include "tests/support/run_process.h"

namespace {

using namespace qvxtest;

bool haveEmulator() {
    return runProcess("command -v qemu-x86_64 >/dev/null && echo yes").out == "yes\n";
}

TEST(EmulatedCpu, TheTableReachesEveryPath) {
    std::set<uint32_t> reached;
    for (const EmulatedCpu& c : allEmulatedCpus()) {
        SCOPED_TRACE(c.cpu);
        EXPECT_TRUE(c.checked32 || c.checked64) << "a row that no build checks";
        if (c.checked32 || c.checked64) reached.insert(c.path);
    }
    for (uint32_t i = 0; i < qvx::kPathCount; ++i)
        EXPECT_EQ(reached.count(i), 1u)
            << "no emulated processor reaches path " << i << " " << qvx::pathInfo(i).name;
}

TEST(EmulatedCpu, SelectionAndDemoOnProcessorModels) {
    if (std::getenv("QVX_TEST_EMULATOR") != nullptr)
        GTEST_SKIP() << "already running under an emulator";
    if (!haveEmulator())
        GTEST_SKIP() << "qemu-x86_64 is not installed (scripts/install-test-deps.sh installs it)";
    for (const EmulatedCpu& c : emulatedCpus(EmulatedRows::Checked64)) {
        SCOPED_TRACE(c.cpu);
        const std::string qemu = "qemu-x86_64 -cpu " + c.cpu + " ";
        const ProcessResult probe = runProcess(qemu + "'" QVX_PROBE_PATH "' 2>/dev/null");
        unsigned path = 99;
        uint64_t enabled = 0, mask = 0;
        int status = -1, division = -1;
        char name[32] = "";
        ASSERT_EQ(std::sscanf(probe.out.c_str(),
                              "path=%u enabled=0x%" SCNx64 " status=%d mask=0x%" SCNx64
                              " name=%31s division=%d",
                              &path, &enabled, &status, &mask, name, &division),
                  6)
            << probe.out;
        EXPECT_EQ(path, c.path);
        EXPECT_STREQ(name, c.pathName.c_str());
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(division, c.division);

        // The C library does not start on a vendor it does not know.
        if (c.cpu.find("vendor=") != std::string::npos) continue;
        const ProcessResult demo = runProcess(qemu + "'" QVX_DEMO_PATH "' 2>/dev/null");
        EXPECT_EQ(demo.exitStatus, 0);
        EXPECT_NE(demo.out.find("\n        a / b = 62.500000\n"), std::string::npos) << demo.out;
        // The guarded kernel divides a one-element row exactly.
        if (qvx::pathInfo(c.path).kernel == qvx::divRowGuarded) {
            EXPECT_EQ(demo.out.rfind("qvxiDiv(b, a) = 62.500000\n", 0), 0u) << demo.out;
        }
    }
}

// The README: forced onto paths 2 and 3, a processor with SSE2 but without
// SSSE3 divides, since their kernel executes no SSSE3 instruction as built;
// forced onto path 5 without AVX, it dies on an illegal instruction.
// qvxSetCodePathIndex refuses all three there.
TEST(EmulatedCpu, ForcedPathsOnAProcessorWithoutTheirExtension) {
    if (std::getenv("QVX_TEST_EMULATOR") != nullptr)
        GTEST_SKIP() << "already running under an emulator";
    if (!haveEmulator())
        GTEST_SKIP() << "qemu-x86_64 is not installed (scripts/install-test-deps.sh installs it)";
    const struct {
        int type;
        const char* outcome;  // the probe's line from "name=", or "" for SIGILL
    } kCases[] = {
        {33, "name=ssse3 division=0\n"},
        {36, "name=ssse3-movbe division=0\n"},
        {70, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        const ProcessResult r = runProcess("qemu-x86_64 -cpu qemu64 '" QVX_PROBE_PATH "' " +
                                           std::to_string(c.type) + " 2>/dev/null");
        if (*c.outcome) {
            EXPECT_EQ(r.exitStatus, 0);
            const size_t at = r.out.find("name=");
            EXPECT_EQ(at == std::string::npos ? r.out : r.out.substr(at), c.outcome);
        } else {
            EXPECT_NE(r.exitStatus, 0) << r.out;
            EXPECT_EQ(r.out.find("division="), std::string::npos) << r.out;
        }
    }
}

}  // namespace
