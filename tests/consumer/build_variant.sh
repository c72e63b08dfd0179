#!/bin/sh
# Configures and builds a second, small build of qvx (library and programs,
# no tests or benchmarks) with the given extra settings, for the install
# and package tests of a variant the main build is not.
# Usage: build_variant.sh CMAKE SOURCE_DIR BUILD_DIR GENERATOR CC CXX BUILD_TYPE [-DVAR=VALUE...]
set -eu
cmake=$1 src=$2 dir=$3 gen=$4 cc=$5 cxx=$6 type=$7
shift 7
log=$dir.log
"$cmake" -S "$src" -B "$dir" -G "$gen" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE="$type" -DQVX_BUILD_TESTS=OFF -DQVX_BUILD_BENCH=OFF "$@" >"$log" 2>&1 &&
    "$cmake" --build "$dir" -j 4 >>"$log" 2>&1 ||
    { cat "$log"; echo "FAIL: building the variant in $dir" >&2; exit 1; }
echo "variant built: $*"
