#!/usr/bin/env bash
# Builds the whole suite under AddressSanitizer with UndefinedBehavior-
# Sanitizer, then the suites that start threads under ThreadSanitizer, each
# in a build directory of its own, and runs them natively. Left out: the emulated runs (the emulator and
# the sanitizers' run-times do not mix) and the install test, whose
# consumer programs are built without the sanitizers' run-times.
# Usage: scripts/test-sanitizers.sh [build-dir-prefix]
. "$(dirname "$0")/lib.sh"
prefix=${1:-build}
jobs=$QVX_JOBS
# The run-times leave SIGFPE alone: a test expects a pending x87 exception
# to kill its child process with that signal.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:handle_sigfpe=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:handle_sigfpe=0
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:handle_sigfpe=0
for san in address,undefined thread; do
  dir="$prefix-${san%%,*}"
  echo "== sanitizers: $san ($dir)"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVX_SANITIZE="$san" -DQVX_BUILD_BENCH=OFF >/dev/null
  if [ "$san" = thread ]; then
    # Races need threads: the suites that start them (selections and first
    # queries racing divisions, the parallel division, qvxinfo's sweeps and
    # capture, the reciprocal's range checks), not the one-thread rest.
    cmake --build "$dir" -j "$jobs" --target qvxdemo qvxinfo qvx_concurrency_test \
      qvx_div_parallel_test qvx_codepath_test qvx_cpu_features_test qvx_qvxinfo_test \
      qvx_qvxinfo_reciprocal_test qvx_replay_test qvx_replay_parallel_test
    GTEST_FILTER='-*Emulated*' ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" \
      -L threads
  else
    cmake --build "$dir" -j "$jobs"
    GTEST_FILTER='-*Emulated*' ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE 'emulated|consumer'
  fi
done
