#!/usr/bin/env bash
# The demo and the native suite under valgrind's memcheck, in an existing
# build directory: any memory error fails the run. Valgrind reports its own
# processor (no AVX-512, AVX kept), so the selection and the paths' tests
# follow that one. Left out: the tests that drive the emulator, and the
# tests of what valgrind does not model: floating-point exception flags
# (never raised under it), the denormals-are-zero and flush-to-zero modes
# (ignored, for qvxinfo's --daz and --ftz as well) and the
# exact MXCSR and x87 control and status words (the fp_env tests).
# Child processes run under memcheck too: tests that compare a program's
# report with their own need both to see the same (valgrind's) processor.
# Without valgrind it skips, or fails in CI (scripts/lib.sh).
# Usage: scripts/test-valgrind.sh [build-dir]
. "$(dirname "$0")/lib.sh"
set +e
dir=${1:-build}
qvx_require valgrind "scripts/install-test-deps.sh installs it"
unmodelled='*Emulated*:FpEnv*.*:DivRowGuarded.PutsBackOnlyTheInvalidAndDivideByZeroFlags'
unmodelled+=':DivRowGuarded.SpecialOperandsAloneAndInsideABlock:DivRowComplexGuarded.SettlesTheInvalidFlagAtExit'
unmodelled+=':DivRowRcpWide.DenormalsAreZeroMakesDenormalDivisorsZeroLanes'
unmodelled+=':DivRowRcpWide.ZeroLanesRaiseNoFlagAndFlagsStayAsRaised'
unmodelled+=':QvxinfoSpecial.DazAndFtzApplyToQvxiDivAndPlainDivisionAlike'
unmodelled+=':*BandedPerPath.EveryBandsFlagsReachTheCaller/*:ReplayMxcsr.EveryEntryLeavesItAsFound'
# The portable route against the instructions under DAZ and FTZ, which
# valgrind does not model (the portable route does them in software).
unmodelled+=':SoftSse.*:PortableReplay.*:*ReplayWithCsr.*'
# Valgrind runs one thread at a time, so divisions racing selections do not
# race there, and which paths they meet is up to its scheduler: the race
# runs natively and under both sanitizers (div_parallel_test and the other
# concurrency tests check the memory here).
unmodelled+=':Calls/ConcurrentDivisions.*'
vg=(valgrind -q --trace-children=yes --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
jobs=()
jobs+=("$dir/qvxdemo")
[ -x "$dir/tools/qvxinfo" ] && jobs+=("$dir/tools/qvxinfo")
for t in "$dir"/tests/*_test "$dir"/tests/*/*_test; do
  [ -x "$t" ] || continue
  case $(basename "$t") in qvx_emulated_cpu_test) continue ;; esac
  jobs+=("$t --gtest_brief=1 --gtest_filter=-$unmodelled")
done
for r in "$dir"/tests/fuzz/qvx_fuzz_*_replay; do
  [ -x "$r" ] || continue
  n=$(basename "$r" _replay); n=${n#qvx_}
  jobs+=("$r tests/fuzz/corpus/$n tests/fuzz/regressions/$n")
done
run_one() {
  name=$(basename "${1%% *}")
  if "${vg[@]}" $1 >"$out/$name.log" 2>&1; then
    echo "valgrind $name: clean"
  else
    rc=$?
    echo "valgrind $name: FAILED (exit $rc$([ $rc -eq 99 ] && echo ', memory errors'))"
    mv "$out/$name.log" "$out/$name.failed"
  fi
}
export -f run_one
export out
export vg_str="${vg[*]}"
printf '%s\n' "${jobs[@]}" |
  xargs -P "$QVX_JOBS" -I{} bash -c 'vg=($vg_str); run_one "$1"' _ {} | sort
failed=0
for f in "$out"/*.failed; do
  [ -e "$f" ] || continue
  echo "== $(basename "$f" .failed)"; tail -n 40 "$f"; failed=1
done
exit $failed
