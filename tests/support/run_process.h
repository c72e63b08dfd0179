// Runs a program and captures its standard output and exit status. When
// the environment names an emulator (QVX_TEST_EMULATOR, for example
// "qemu-x86_64 -cpu Nehalem"), the program runs under it, so that a suite
// run under an emulator checks the demo on the same emulated processor.
#ifndef QVX_TESTS_RUN_PROCESS_H
#define QVX_TESTS_RUN_PROCESS_H

#include <string>

namespace qvxtest {

struct ProcessResult {
    std::string out;
    int exitStatus;
};
ProcessResult runProcess(const std::string& commandLine);
// The command line with the emulator from the environment in front, if any.
std::string underTestEmulator(const std::string& program);

}  // namespace qvxtest

#endif
