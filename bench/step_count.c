/* Counts the instructions a program executes in user mode by stepping it
 * one instruction at a time (ptrace), for code that valgrind cannot run
 * (AVX-512) on machines without performance counters. Slow: about a
 * microsecond an instruction.
 *   step_count PROGRAM [ARGS...]
 * A program that stops itself (SIGSTOP) once QVX_STEP_COUNT is set in its
 * environment (qvx_cost_probe does, right before its work) is run freely
 * up to there and stepped from there on, so that its start-up costs no
 * steps. Prints "I refs: N" to standard error as cachegrind does, and
 * exits with the program's status. Linux only. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        setenv("QVX_STEP_COUNT", "1", 1);
        ptrace(PTRACE_TRACEME, 0, NULL, NULL);
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    unsigned long long steps = 0;
    /* Stopped at the exec; every step after it is one instruction. */
    if (waitpid(child, &status, 0) < 0 || !WIFSTOPPED(status)) return 2;
    /* Up to the program's own stop, if it makes one. */
    for (;;) {
        if (ptrace(PTRACE_CONT, child, NULL, NULL) < 0) return 2;
        if (waitpid(child, &status, 0) < 0) return 2;
        if (WIFEXITED(status)) {
            fprintf(stderr, "the program did not stop itself before its work\n");
            return 2;
        }
        if (WIFSIGNALED(status)) return 2;
        if (WSTOPSIG(status) == SIGSTOP) break;
    }
    for (;;) {
        if (ptrace(PTRACE_SINGLESTEP, child, NULL, NULL) < 0) return 2;
        if (waitpid(child, &status, 0) < 0) return 2;
        if (WIFEXITED(status)) break;
        if (WIFSIGNALED(status)) return 2;
        ++steps;
    }
    fprintf(stderr, "I refs: %llu\n", steps);
    return WEXITSTATUS(status);
}
