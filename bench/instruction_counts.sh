#!/bin/sh
# Deterministic cost per path: instructions counted by valgrind (cachegrind
# without cache simulation) for qvx_cost_probe at two repetition counts; the
# difference divided by the extra work cancels start-up and set-up.
#   bench/instruction_counts.sh [build-dir]
# Per element: aligned 4096-element rows without zero divisors through
# qvxiDiv. Per call: a 1 x 1 qvxiDiv, counted with the probe's loop around
# it (compare the direct one-element division, counted the same way).
set -eu
build=${1:-build}
probe=$build/bench/qvx_cost_probe
[ -x "$probe" ] || { echo "no $probe: build the project with QVX_BUILD_BENCH=ON first" >&2; exit 1; }
command -v valgrind >/dev/null 2>&1 || { echo "valgrind is not installed; nothing counted" >&2; exit 1; }
# Every path with the kernel it runs, as the library names them.
paths=$("$build/tools/qvxinfo" --json | python3 -c '
import json, sys
for p in json.load(sys.stdin)["division"]["paths"]:
    print(p["index"], p["kernel"])')

LO=8 HI=72          # row repetitions
CLO=1000 CHI=21000  # call repetitions
ROW=4096

# The replay's AVX-512 route is beyond valgrind: the probe is stepped one
# instruction at a time there (qvx_step_count, from right before the
# probe's work, at fewer repetitions: each step is a system call), where
# that counter was built.
stepper=$build/bench/qvx_step_count

# count <args...>: instructions executed by the probe, or a skip/failure word.
# COUNTER=step counts with the stepper instead of valgrind.
count() {
  log=$(mktemp)
  if [ "${COUNTER:-valgrind}" = step ]; then
    set -- "$stepper" "$probe" "$@"
  else
    set -- valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$probe" "$@"
  fi
  if "$@" >"$log.out" 2>"$log"; then
    sed -n 's/.*I *refs: *\([0-9,]*\).*/\1/p' "$log" | tr -d ,
  else
    rc=$?
    if [ "$rc" -eq 3 ]; then echo "skip"; sed 's/^/  # /' "$log.out" >&2
    elif grep -q "unhandled instruction" "$log"; then echo "unsupported"
      echo "  # valgrind cannot execute an instruction of this case" >&2
    else echo "failed"; fi
  fi
  rm -f "$log" "$log.out"
}

# per <mode> <arg> <lo> <hi> <divisor> [route]: instructions per unit of work.
per() {
  a=$(count "$1" "$2" "$3" ${6:+"$6"}); b=$(count "$1" "$2" "$4" ${6:+"$6"})
  case "$a$b" in *[!0-9]*) echo "${a%%[0-9]*}${b%%[0-9]*}" | sed 's/\(skip\|unsupported\|failed\).*/\1/'; return;; esac
  awk -v a="$a" -v b="$b" -v n="$(( $4 - $3 ))" -v d="$5" 'BEGIN { printf "%.3f", (b - a) / n / d }'
}

verdict() {  # verdict <value> <target>
  case "$1" in *[!0-9.]*|"") echo "$1";; *) awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t) ? "yes" : "NO" }';; esac
}

echo "# valgrind $(valgrind --version | sed 's/valgrind-//'); instructions per element, aligned rows of $ROW, no zero divisors"
printf '%-40s %10s %8s  %s\n' "case" "measured" "target" "met"
# Targets per kernel: what its loop needs per element, with a little room.
target() {
  case $1 in divRowRcpWide) echo 1.85;; divRowGuarded) echo 4.10;; *) echo 4.66;; esac
}
echo "$paths" | while read -r p kernel; do
  t=$(target "$kernel")
  v=$(per rows "$p" $LO $HI $ROW)
  printf '%-40s %10s %8s  %s\n' "path $p ($kernel) per element" "$v" "<=$t" "$(verdict "$v" "$t")"
done
# The replay of each path (the development machine's reciprocal) on each
# route: its AVX-512 bulk, its AVX2 bulk, its SSE2 rules alone.
for route in avx512 avx2 sse2; do
  for p in 0 2 3 4 5; do
    if [ "$route" = avx512 ]; then
      if [ -x "$stepper" ]; then v=$(COUNTER=step per replay $p 2 10 $ROW $route); else v=skip; fi
    else
      v=$(per replay $p $LO $HI $ROW $route)
    fi
    printf '%-40s %10s %8s  %s\n' "replay of path $p per element, $route" "$v" "" ""
  done
done
# The portable replay (standard C++, SSE's arithmetic in software) of each
# path, forced on this processor.
for p in 0 2 3 4 5; do
  v=$(per portable $p $LO $HI $ROW)
  printf '%-40s %10s %8s  %s\n' "portable replay of path $p per element" "$v" "<=40" "$(verdict "$v" 40)"
done
for w in sse avx; do
  v=$(per plain $w $LO $HI $ROW)
  printf '%-40s %10s %8s  %s\n' "plain $w division loop per element" "$v" "" ""
done
echo
echo "# instructions per 1 x 1 qvxiDiv, including the calling loop"
printf '%-40s %10s %8s  %s\n' "case" "measured" "target" "met"
echo "$paths" | while read -r p kernel; do
  v=$(per call1x1 "$p" $CLO $CHI 1)
  printf '%-40s %10s %8s  %s\n' "1x1 qvxiDiv on path $p" "$v" "<=120" "$(verdict "$v" 120)"
done
v=$(per direct - $CLO $CHI 1)
printf '%-40s %10s %8s  %s\n' "direct one-element division" "$v" "" ""
