#!/bin/sh
# Runs the performance suite REPS times and prints the paired ratio table.
#   bench/run.sh [build-dir] [output-dir]
# Environment: REPS (default 9), MIN_TIME seconds per benchmark (0.2),
# FILTER (a benchmark regex, default all), CPU (the core to pin to; default
# the last one; "none" runs unpinned).
#
# Each repetition is one run of the whole suite, in which every path runs
# right after its baseline; report.py takes the ratio within each
# repetition, so a busy phase of the machine slows both sides of a pair
# rather than one side of a comparison between runs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/repetitions.sh"
build=${1:-build}
out=${2:-$here/results}
bin=$build/bench/qvx_bench
[ -x "$bin" ] || { echo "no $bin: configure with -DQVX_BUILD_BENCH=ON and build first" >&2; exit 1; }
reps=${REPS:-9}
cpu=${CPU:-$(( $(nproc) - 1 ))}
pin=""
if [ "$cpu" != none ]; then pin="taskset -c $cpu"; fi
mkdir -p "$out/reps"
rm -f "$out"/reps/rep*.json
# Which kernel each path runs, for report.py and chart.py: the paths of
# qvxinfo --json, nothing about the processor.
"$build/tools/qvxinfo" --json | python3 -c '
import json, sys
paths = json.load(sys.stdin)["division"]["paths"]
json.dump([{k: p[k] for k in ("index", "name", "kernel")} for p in paths], sys.stdout, indent=1)
print()' > "$out/reps/paths.json"

run_repetitions "$pin" "$bin" "$out" "$reps" "${MIN_TIME:-0.2}"

python3 "$here/report.py" "$out"/reps/rep*.json | tee "$out/ratios.txt"
# The chart needs matplotlib: the first Python that has it.
for py in python3 /usr/bin/python3; do
  if "$py" -c "import matplotlib" 2>/dev/null; then
    "$py" "$here/chart.py" "$out/throughput.png" "$out"/reps/rep*.json
    exit 0
  fi
done
echo "matplotlib not installed (Debian: python3-matplotlib): no chart" >&2
