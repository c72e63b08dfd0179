#include "tests/support/run_process.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

namespace qvxtest {

ProcessResult runProcess(const std::string& commandLine) {
    ProcessResult r{"", -1};
    FILE* p = popen(commandLine.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, got);
    const int status = pclose(p);
    r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string underTestEmulator(const std::string& program) {
    const char* emulator = std::getenv("QVX_TEST_EMULATOR");
    return (emulator && *emulator ? std::string(emulator) + " " : std::string()) + "'" + program +
           "'";
}

}  // namespace qvxtest
