#!/bin/sh
# Runs the parallel-division benchmark REPS times and prints the paired
# table; with matplotlib, also draws it.
#   bench/run_parallel.sh [build-dir] [output-dir]
# Environment: REPS (default 7), MIN_TIME seconds per benchmark (0.1),
# FILTER (a benchmark regex, default all), CPUS (the cores to pin to, as
# taskset takes them; default all of them; "none" runs unpinned).
#
# Each repetition runs every thread count of the streaming loop right
# before the parallel division of the same count, so a busy phase of the
# (shared) machine slows both sides of a pair; parallel_report.py takes the
# ratios within each repetition.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/repetitions.sh"
build=${1:-build}
out=${2:-$here/results/parallel}
bin=$build/bench/qvx_bench_parallel
[ -x "$bin" ] || { echo "no $bin: configure with -DQVX_BUILD_BENCH=ON and build first" >&2; exit 1; }
reps=${REPS:-7}
cpus=${CPUS:-0-$(( $(nproc) - 1 ))}
pin=""
if [ "$cpus" != none ]; then pin="taskset -c $cpus"; fi
mkdir -p "$out/reps"
rm -f "$out"/reps/rep*.json

run_repetitions "$pin" "$bin" "$out" "$reps" "${MIN_TIME:-0.1}"

python3 "$here/parallel_report.py" "$out"/reps/rep*.json | tee "$out/ratios.txt"
for py in python3 /usr/bin/python3; do
  if "$py" -c "import matplotlib" 2>/dev/null; then
    "$py" "$here/parallel_report.py" --chart "$out/parallel.png" "$out"/reps/rep*.json
    exit 0
  fi
done
echo "matplotlib not installed (Debian: python3-matplotlib): no chart" >&2
