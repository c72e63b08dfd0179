#!/usr/bin/env bash
# The native suite built with clang, every warning an error. The emulated
# runs and the install, package and subproject tests (each configures or
# builds qvx once more) stay with the GCC stage: they are slow, and what they
# prove does not depend on the compiler.
# Usage: scripts/test-clang.sh [build-dir]
. "$(dirname "$0")/lib.sh"
build=${1:-build-clang}
qvx_require clang++ "scripts/install-test-deps.sh installs clang"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS=-Werror -DCMAKE_CXX_FLAGS=-Werror
cmake --build "$build" -j "$QVX_JOBS"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$QVX_JOBS" -LE 'emulated|consumer|slow'
