#!/bin/sh
# Runs the performance suite with repetitions and prints the ratio table.
#   bench/run.sh [build-dir] [output-dir]
# Environment: REPS (default 7), MIN_TIME seconds per repetition (0.2),
# FILTER (a benchmark regex, default all), CPU (a core to pin to with
# taskset; default none: on a shared machine a fixed core may be busy).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
out=${2:-$here/results}
bin=$build/bench/qvx_bench
[ -x "$bin" ] || { echo "no $bin: configure with -DQVX_BUILD_BENCH=ON and build first" >&2; exit 1; }
mkdir -p "$out"

pin=""
if [ -n "${CPU:-}" ]; then pin="taskset -c $CPU"; fi

# Repetitions are interleaved so that a change in machine load spreads over
# every benchmark instead of biasing the few that ran at that moment.
$pin "$bin" \
  --benchmark_repetitions="${REPS:-7}" \
  --benchmark_min_time="${MIN_TIME:-0.2}" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_filter="${FILTER:-.}" \
  --benchmark_out="$out/qvx_bench.json" --benchmark_out_format=json \
  > "$out/qvx_bench.txt"

python3 "$here/report.py" "$out/qvx_bench.json" | tee "$out/ratios.txt"
python3 "$here/chart.py" "$out/qvx_bench.json" "$out/throughput.svg"
