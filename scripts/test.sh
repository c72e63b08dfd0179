#!/usr/bin/env bash
# Builds everything and runs every test: the native suite, then the demo and
# the suite on emulated processors, the Debian packages, then the
# reliability stages.
# Usage: scripts/test.sh [build-dir]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
scripts/install-test-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)"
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
scripts/test-valgrind.sh "$build"
# Windows: the MinGW-w64 build and its suite under wine, the demo and
# qvxinfo compared with this build's.
scripts/test-windows.sh "$build-windows" "$build"
