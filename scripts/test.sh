#!/usr/bin/env bash
# Builds everything and runs every test: the native suite, then the demo and
# the suite on emulated processors, the Debian packages, then the
# reliability stages. With --quick, the native build and its suite alone
# (the edit-build-test loop); CI runs the whole.
# Usage: scripts/test.sh [--quick] [build-dir]
. "$(dirname "$0")/lib.sh"
quick=0
if [ "${1:-}" = --quick ]; then
  quick=1
  shift
fi
build=${1:-build}
scripts/install-test-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$QVX_JOBS"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$QVX_JOBS"
[ $quick -eq 0 ] || exit 0
# Faults put in on purpose, one at a time: the tests must catch every one.
scripts/test-mutants.sh "$build-mutants"
# The Debian packages: built, checked by lintian, installed, used, purged.
scripts/test-debian.sh "$build"
# The native suite again built with clang, warnings as errors.
scripts/test-clang.sh "$build-clang" "$build"

# Reliability: sanitizers, fuzzing, the 32-bit build, memcheck. Each stage
# builds in a directory of its own next to $build (the last reuses it).
scripts/test-sanitizers.sh "$build"
scripts/test-fuzz.sh "$build-fuzz"
scripts/test-i686.sh "$build-i686"
# Other architectures: aarch64 and s390x cross-built, their suites and the
# golden digests under qemu-user.
scripts/test-cross.sh "$build-cross"
scripts/test-valgrind.sh "$build"
# Windows: the MinGW-w64 build and its suite under wine, the demo and
# qvxinfo compared with this build's.
scripts/test-windows.sh "$build-windows" "$build"
