# shellcheck shell=bash
# Sourced by the benchmark scripts: run_repetitions PIN BIN OUT REPS MIN_TIME
# runs BIN (pinned by PIN, a taskset prefix or empty) REPS times, each
# repetition's JSON, text and standard error in OUT/reps/rep<k>.*, with
# Google Benchmark's --benchmark_filter from $FILTER.
run_repetitions() {
  local pin=$1 bin=$2 out=$3 reps=$4 min_time=$5 k=1 start
  local pinned=${pin#taskset -c }
  echo "pinned to: ${pinned:-none}; $reps repetitions of $min_time s per benchmark" >&2
  while [ "$k" -le "$reps" ]; do
    start=$(date +%s)
    $pin "$bin" \
      --benchmark_min_time="$min_time" \
      --benchmark_filter="${FILTER:-.}" \
      --benchmark_out="$out/reps/rep$k.json" --benchmark_out_format=json \
      > "$out/reps/rep$k.txt" 2>"$out/reps/rep$k.err"
    echo "repetition $k/$reps done in $(( $(date +%s) - start )) s" >&2
    k=$((k + 1))
  done
  cat "$out/reps/rep1.err" >&2
}
