#!/bin/sh
# Builds tests/subproject, a parent project holding qvx (add_subdirectory):
# first as a parent that sets nothing, built and run; then as one that
# chooses its build type and turns qvx's tests and benchmarks on,
# configured only (a clash of target names fails there).
# Usage: run_subproject_test.sh CMAKE QVX_SOURCE_DIR PARENT_DIR GENERATOR CC CXX
set -eu
cmake=$1 qvx=$2 src=$3 gen=$4 cc=$5 cxx=$6
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
configure() {  # dir [-D...]
    dir=$1
    shift
    "$cmake" -S "$src" -B "$dir" -G "$gen" -DQVX_SOURCE_DIR="$qvx" \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "$@" >"$dir.log" 2>&1 ||
        { cat "$dir.log"; fail "configuring the parent $*"; }
}
cached() { sed -n "s/^$1:[A-Z]*=//p" "$2/CMakeCache.txt"; }

configure "$tmp/plain"
[ -z "$(cached CMAKE_BUILD_TYPE "$tmp/plain")" ] ||
    fail "the parent's build type became '$(cached CMAKE_BUILD_TYPE "$tmp/plain")'"
[ "$(cached QVX_BUILD_TESTS "$tmp/plain")" = OFF ] || fail "qvx's tests default to on in a parent"
[ "$(cached QVX_BUILD_BENCH "$tmp/plain")" = OFF ] || fail "qvx's benchmarks default to on in a parent"
"$cmake" --build "$tmp/plain" -j 4 >>"$tmp/plain.log" 2>&1 || { cat "$tmp/plain.log"; fail "building the parent"; }
"$tmp/plain/demo_test" || fail "running the parent's program"
"$tmp/plain/selection_probe" >/dev/null || fail "running the parent's second program"

configure "$tmp/tests" -DCMAKE_BUILD_TYPE=Debug -DQVX_BUILD_TESTS=ON -DQVX_BUILD_BENCH=ON \
    -DPARENT_EXPECTS_QVX_TESTS=ON
grep 'qvx: skipped' "$tmp/tests.log" || true
[ "$(cached CMAKE_BUILD_TYPE "$tmp/tests")" = Debug ] || fail "the parent's Debug build type changed"
echo "subproject test passed"
