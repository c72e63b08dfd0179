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
// The command line goes to the system's command interpreter: sh, or on
// Windows cmd.exe (redirect to kNullDevice there, quote with quotedPath).
ProcessResult runProcess(const std::string& commandLine);
// The program started with its standard output closed (on Windows: no
// handle at all), its standard error collected in out.
ProcessResult runWithStdoutClosed(const std::string& commandLine);
// A path as one word of a command line.
std::string quotedPath(const std::string& path);
#if defined(_WIN32)
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif
// The command line with the emulator from the environment in front, if any.
std::string underTestEmulator(const std::string& program);

}  // namespace qvxtest

#endif
