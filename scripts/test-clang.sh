#!/usr/bin/env bash
# The native suite built with clang, every warning an error. The emulated
# runs and the install, package and subproject tests (each configures or
# builds qvx once more) stay with the GCC stage: they are slow, and what they
# prove does not depend on the compiler.
# Then every row kernel's MXCSR flags, results and quotients over the same
# generated rows (tests/support/kernel_flags.cpp) against the GCC build's:
# the kernel files are built without clang's strict mode, which must not
# change the flags they leave.
# Without clang it skips, or fails in CI (scripts/lib.sh).
# Usage: scripts/test-clang.sh [build-dir] [gcc-build-dir]
. "$(dirname "$0")/lib.sh"
build=${1:-build-clang}
gcc_build=${2:-build}
qvx_require clang++ "scripts/install-test-deps.sh installs clang"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS=-Werror -DCMAKE_CXX_FLAGS=-Werror
cmake --build "$build" -j "$QVX_JOBS"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$QVX_JOBS" -LE 'emulated|consumer|slow'

if [ ! -f "$gcc_build/CMakeCache.txt" ]; then
  CC=gcc CXX=g++ cmake -S . -B "$gcc_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$gcc_build" -j "$QVX_JOBS" --target qvx_kernel_flags
flags=$(mktemp -d)
trap 'rm -rf "$flags"' EXIT
"$gcc_build/tests/qvx_kernel_flags" >"$flags/gcc"
"$build/tests/qvx_kernel_flags" >"$flags/clang"
if ! cmp -s "$flags/gcc" "$flags/clang"; then
  echo "test-clang: the clang build's kernels leave other flags, results or quotients than the GCC build's:" >&2
  diff "$flags/gcc" "$flags/clang" | head -20 >&2
  exit 1
fi
echo "test-clang: every kernel leaves the GCC build's flags ($(wc -l <"$flags/gcc") calls)"
