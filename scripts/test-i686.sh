#!/usr/bin/env bash
# The 32-bit (i686) build with Debian's i686 cross compiler
# (cmake/i686-linux.cmake): library, demo and tests, the suite run natively
# (the object check, isa_objects, among it) through the cross sysroot's
# loader, then the selection probe and the demo on every emulated processor
# that tests/emulated/cpus.tsv checks in 32-bit builds, and the suite on
# those whose suite runs here, under qemu-i386 -L with the sysroot. The
# emulator does not fault on SSE2 under pentium3, so the object check is
# what proves its absence; pentium2 has no SSE at all: the selection
# refuses to divide there, and the demo prints its error line and exits 1.
# The fuzz replays and qvxinfo's special-value replay run natively only:
# their raw inputs meet NaN pairs that the 32-bit emulator resolves
# otherwise than processors do.
# Without the cross compiler it skips, or fails in CI (scripts/lib.sh).
# Usage: scripts/test-i686.sh [build-dir]
. "$(dirname "$0")/lib.sh"
dir=${1:-build-i686}
jobs=$QVX_JOBS
sysroot=/usr/i686-linux-gnu

qvx_require i686-linux-gnu-g++ "the i686 cross compiler, g++-i686-linux-gnu"
[ -d /usr/src/googletest ] || qvx_missing "no GoogleTest sources (googletest)"
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT

cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQVX_I686_SYSROOT="$sysroot" -DQVX_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs"
# Natively, the 32-bit programs on this x86-64 host (their loader is the
# sysroot's). Left out here: the runs that drive the 64-bit emulator, and
# the install tests (their consumer programs are configured for the host).
if "$dir/qvxdemo" >/dev/null 2>&1; then
  GTEST_FILTER='-*Emulated*' ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" \
    -LE 'emulated|consumer'
else
  qvx_part_missing "this host does not run 32-bit programs: the native run" || exit 1
fi

failed=0

command -v qemu-i386 >/dev/null || qvx_missing "qemu-i386 not installed (qemu-user): the emulated runs"
echo "== emulated 32-bit processors"
tests=()
for t in "$dir"/tests/*_test "$dir"/tests/*/*_test; do
  case $t in */qvx_emulated_cpu_test) continue ;; esac  # drives the 64-bit emulator itself
  [ -x "$t" ] && tests+=("$t")
done
run_one() {  # cpu binary [args]: one line of outcome, the log on failure
  cpu=$1; t=$2; shift 2
  # The status of the test itself (PIPESTATUS does not reach out of $(...)).
  log=$(QVX_TEST_EMULATOR="qemu-i386 -L $sysroot -cpu $cpu" qemu-i386 -L "$sysroot" -cpu "$cpu" "$t" "$@" 2>&1)
  rc=$?
  log=$(echo "$log" | grep -v "TCG doesn't support")
  if [ "$rc" -ne 0 ]; then
    printf '%-9s %s: FAILED (exit %d)\n%s\n' "$cpu" "$(basename "$t")" "$rc" "$log"
    return 1
  fi
  skipped=$(echo "$log" | grep -c '^\[  SKIPPED \]\|needs .*, which this processor lacks' || true)
  printf '%-9s %s: passed%s\n' "$cpu" "$(basename "$t")" "$([ "$skipped" -gt 0 ] && echo ", skips reported")"
}
export -f run_one
export sysroot
# qvxinfo on one emulated processor: its report must print whole and agree
# with the table. Without SSE (division -16) no path runs and the reciprocal
# is null, and the --accuracy and --special reports print too; where paths
# run, the sweeps are left to the native run (too slow emulated).
check_info() {  # cpu path enabled status division
  local cpu=$1 modes=("" --json) mode out rc
  [ "$5" -ne 0 ] && modes+=(--accuracy "--accuracy --json" --special "--special --json")
  for mode in "${modes[@]}"; do
    # shellcheck disable=SC2086  # the mode is one or two words
    out=$(qemu-i386 -L "$sysroot" -cpu "$cpu" "$dir/tools/qvxinfo" $mode 2>"$probe/err" </dev/null) && rc=0 || rc=$?
    if [ $rc -ne 0 ] || [ -z "$out" ]; then
      printf '  qvxinfo %s: exit %d\n%s\n' "${mode:-(report)}" "$rc" "$(grep -v "TCG doesn't support" "$probe/err")"
      return 1
    fi
    case $mode in *--json) echo "$out" | python3 -c '
import json, sys
doc = json.load(sys.stdin)
path, enabled, status, division = sys.argv[1], int(sys.argv[2], 16), int(sys.argv[3]), int(sys.argv[4])
if "selection" in doc:
    sel = doc["selection"]
    assert (sel["path_name"], sel["enabled_features"], sel["status"]) == (path, enabled, status), sel
    assert (doc["reciprocal"]["value"] is None) == (division != 0), doc["reciprocal"]
    runs = [p["runs"] for p in doc["division"]["paths"]]
else:
    runs = [p["runs"] for p in next(iter(v for k, v in doc.items() if k in ("accuracy", "special")))["paths"]]
assert any(runs) == (division == 0), runs
' "$2" "$3" "$4" "$5" || { echo "  qvxinfo $mode disagrees with the table"; return 1; } ;;
    esac
  done
  if [ "$5" -ne 0 ]; then  # MXCSR cannot be set: refused as a path that cannot run
    qemu-i386 -L "$sysroot" -cpu "$cpu" "$dir/tools/qvxinfo" --special --ftz >/dev/null 2>&1 </dev/null && rc=0 || rc=$?
    [ $rc -eq 3 ] || { echo "  qvxinfo --special --ftz: exit $rc, expected 3"; return 1; }
  fi
  printf '%-9s qvxinfo: %s printed\n' "$cpu" "$(printf '%s, ' "${modes[@]:-report}" | sed 's/^, /report, /; s/, $//')"
}
# Fields of cpus.tsv: model bits suite path enabled status division.
table=tests/emulated/cpus.tsv
suite=()
while IFS=$'\t' read -r cpu bits runs path enabled status division; do
  case $cpu in '#'* | '') continue ;; esac
  case ",$runs," in *,32,*) suite+=("$cpu") ;; esac
  case ",$bits," in *,32,*) ;; *) continue ;; esac
  got=$(qemu-i386 -L "$sysroot" -cpu "$cpu" "$dir/tests/qvx_selection_probe" 2>/dev/null) || true
  demo=$(qemu-i386 -L "$sysroot" -cpu "$cpu" "$dir/qvxdemo" 2>/dev/null) && rc=0 || rc=$?
  printf '%-9s selection: %s; demo: %s (exit %d)\n' "$cpu" "$got" "$(echo "$demo" | head -n 1)" "$rc"
  want="path=[0-9]+ enabled=$enabled status=$status mask=0x[0-9a-f]+ name=$path division=$division"
  echo "$got" | grep -Eqx "$want" || { echo "  expected $want"; failed=1; }
  if [ "$division" -eq 0 ]; then
    [ $rc -eq 0 ] && [ "$(echo "$demo" | sed -n 2p)" = "        a / b = 62.500000" ] || failed=1
  else
    [ $rc -eq 1 ] && [ "$demo" = "Error calling qvxiDiv!" ] || { echo "  expected the error line and exit 1"; failed=1; }
  fi
  check_info "$cpu" "$path" "$enabled" "$status" "$division" || failed=1
done <"$table"
jobsfile="$probe/jobs"
for cpu in "${suite[@]}"; do
  for t in "${tests[@]}"; do echo "$cpu $t --gtest_brief=1 --gtest_filter=-*Emulated*:QvxinfoSpecial.CellsReplayAndCompareAsReported"; done
done >"$jobsfile"
xargs -P "$jobs" -L 1 bash -c 'run_one "$@"' _ <"$jobsfile" | sort >"$probe/out" || failed=1
cat "$probe/out"
grep -q FAILED "$probe/out" && failed=1
exit $failed
