/*
 * Starts a command, reads its output through a pipe until the end, and only then waits for it and
 * takes its exit status. Reading first matters: a child blocked on a full pipe would never exit.
 * The helpers at the end build command lines for these two runners.
 */
#include "tests/support/run_process.h"

#include <cstdio>
#include <cstdlib>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include "support/platform.h"  // windows.h on Windows

namespace qvxtest {

ProcessResult runProcess(const std::string& commandLine) {
    // The status stays -1 when nothing could be started.
    ProcessResult r{"", -1};
#if defined(_WIN32)
    // The command interpreter strips the outer pair of quotes of a line that
    // starts with one; the extra pair keeps the program's own.
    FILE* p = _popen(("\"" + commandLine + "\"").c_str(), "rb");
#else
    FILE* p = popen(commandLine.c_str(), "r");
#endif
    if (p == nullptr) return r;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, got);
#if defined(_WIN32)
    r.exitStatus = _pclose(p);  // the exit code itself
#else
    const int status = pclose(p);
    // A shell ended by a signal has no exit code and also reports -1.
    r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return r;
}

#if defined(_WIN32)
ProcessResult runWithStdoutClosed(const std::string& commandLine) {
    ProcessResult r{"", -1};
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readErr, writeErr;
    if (!CreatePipe(&readErr, &writeErr, &inherit, 0)) return r;
    // The child needs only the write end, so the read end is kept from being inherited.
    SetHandleInformation(readErr, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = INVALID_HANDLE_VALUE;
    si.hStdError = writeErr;
    PROCESS_INFORMATION pi{};
    std::string line = commandLine;  // CreateProcessA may write to it
    const BOOL started =
        CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // While this copy of the write end stays open, ReadFile would wait for ever after the child
    // exits.
    CloseHandle(writeErr);
    if (started) {
        char buf[4096];
        DWORD got;
        while (ReadFile(readErr, buf, sizeof buf, &got, nullptr) && got > 0) r.out.append(buf, got);
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code;
        if (GetExitCodeProcess(pi.hProcess, &code)) r.exitStatus = int(code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(readErr);
    return r;
}
#else
ProcessResult runWithStdoutClosed(const std::string& commandLine) {
    // The order counts: standard error first joins the pipe, then standard output is closed.
    // Reversed, it would copy a closed descriptor.
    return runProcess(commandLine + " 2>&1 >&-");
}
#endif

std::string quotedPath(const std::string& path) {
#if defined(_WIN32)
    return "\"" + path + "\"";
#else
    return "'" + path + "'";
#endif
}

std::string underTestEmulator(const std::string& program) {
    const char* emulator = std::getenv("QVX_TEST_EMULATOR");
    // The emulator's value stays unquoted so that its options split into separate words; an empty
    // value counts as unset.
    return (emulator && *emulator ? std::string(emulator) + " " : std::string()) +
           quotedPath(program);
}

}  // namespace qvxtest
