#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (address and undefined-
# behaviour checks on) in a build directory of their own, replays their
# committed inputs, then fuzzes each for a bounded time from its seeds.
# Without clang or libFuzzer it skips, or fails in CI (scripts/lib.sh).
# A failing input is left in <dir>/artifacts; copy it into
# tests/fuzz/regressions/<target without qvx_>/ and commit it, so that every build
# replays it from then on.
# Usage: scripts/test-fuzz.sh [build-dir] ; QVX_FUZZ_SECONDS (default 60)
# is the fuzzing time of all targets together.
. "$(dirname "$0")/lib.sh"
dir=${1:-build-fuzz}
total=${QVX_FUZZ_SECONDS:-60}
jobs=$QVX_JOBS

qvx_require clang++ "scripts/install-test-deps.sh installs clang"
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/p.cpp"
clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" 2>/dev/null ||
  qvx_missing "clang has no libFuzzer run-time here (libclang-rt-dev)"

CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVX_FUZZ=ON \
  -DQVX_BUILD_TESTS=OFF -DQVX_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs"
export ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$dir" --output-on-failure -j "$jobs"

targets=()
for t in "$dir"/tests/fuzz/qvx_fuzz_*; do
  case $t in *_replay) continue ;; esac
  [ -x "$t" ] && targets+=("$(basename "$t")")
done
[ ${#targets[@]} -gt 0 ] || { echo "test-fuzz: no fuzz targets built"; exit 1; }
# The time is shared out over the targets, $jobs at a time.
seconds=$(( total * jobs / ${#targets[@]} ))
[ "$seconds" -ge 5 ] || seconds=5
[ "$seconds" -le "$total" ] || seconds=$total
mkdir -p "$dir/artifacts"
fuzz_one() {
  t=$1
  work="$dir/fuzz-work/$t"
  mkdir -p "$work"
  if "$dir/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -dict=tests/fuzz/values.dict -artifact_prefix="$dir/artifacts/$t-" -print_final_stats=1 \
      "$work" "tests/fuzz/corpus/${t#qvx_}" >"$dir/artifacts/$t.log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/artifacts/$t.log")
    echo "fuzz $t: ${seconds}s, $runs runs, no failure"
  else
    echo "fuzz $t: FAILED; input in $dir/artifacts/, log $dir/artifacts/$t.log:"
    grep -E 'fuzz check failed|element|ERROR|runtime error' "$dir/artifacts/$t.log" | head -n 5
    return 1
  fi
}
export -f fuzz_one
export dir seconds
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one {}'
