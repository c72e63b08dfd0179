#!/usr/bin/env bash
# The native suite built with clang, every warning an error. The emulated
# runs and the install, package and subproject tests (each configures or
# builds qvx once more) stay with the GCC stage: they are slow, and what they
# prove does not depend on the compiler.
# Usage: scripts/test-clang.sh [build-dir]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-clang}
if ! command -v clang++ >/dev/null; then
  echo "test-clang: clang++ is missing; stage skipped" >&2
  exit 0
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS=-Werror -DCMAKE_CXX_FLAGS=-Werror
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" \
  -E '^emulated|qemu|consumer|python_slow'
