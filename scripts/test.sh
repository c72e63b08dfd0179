#!/usr/bin/env bash
# Builds everything and runs every test: the native suite, then the demo and
# the suite on emulated processors. Usage: scripts/test.sh [build-dir]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
scripts/install-test-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
