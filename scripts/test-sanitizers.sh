#!/usr/bin/env bash
# Builds the whole suite under AddressSanitizer with UndefinedBehavior-
# Sanitizer, then under ThreadSanitizer, each in a build directory of its
# own, and runs it natively. Left out: the emulated runs (the emulator and
# the sanitizers' run-times do not mix) and the install test, whose
# consumer programs are built without the sanitizers' run-times.
# Usage: scripts/test-sanitizers.sh [build-dir-prefix]
set -eu
cd "$(dirname "$0")/.."
prefix=${1:-build}
jobs=$(nproc)
# The run-times leave SIGFPE alone: a test expects a pending x87 exception
# to kill its child process with that signal.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:handle_sigfpe=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:handle_sigfpe=0
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:handle_sigfpe=0
for san in address,undefined thread; do
  dir="$prefix-${san%%,*}"
  echo "== sanitizers: $san ($dir)"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVX_SANITIZE="$san" -DQVX_BUILD_BENCH=OFF >/dev/null
  cmake --build "$dir" -j "$jobs"
  GTEST_FILTER='-*Emulated*' ctest --test-dir "$dir" --output-on-failure -j "$jobs" -E '^emulated|qemu|consumer'
done
