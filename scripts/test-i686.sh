#!/usr/bin/env bash
# The 32-bit (i686) build: library, demo and tests built with -m32, the
# suite run natively, the baseline objects checked for SSE and the SSE
# kernels for SSE2, then the demo and the suite on emulated 32-bit
# processors: pentium3 (SSE without SSE2: path 0, unsupported), core2duo
# (path 2), Nehalem (4) and Haswell (5). The emulator does not fault on
# SSE2 under pentium3, so the object check is what proves its absence.
# The fuzz replays run natively only: their raw inputs meet NaN pairs that
# the emulator resolves otherwise than processors do.
# Skips (exit 0, with a message) without a 32-bit C++ tool chain.
# Usage: scripts/test-i686.sh [build-dir]
set -eu
cd "$(dirname "$0")/.."
dir=${1:-build-i686}
jobs=$(nproc)

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'int main() { return 0; }' >"$probe/p.cpp"
if ! g++ -m32 "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
  echo "test-i686: no 32-bit C++ tool chain (g++-multilib); skipped"
  exit 0
fi
[ -d /usr/src/googletest ] || { echo "test-i686: no GoogleTest sources; skipped"; exit 0; }

cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQVX_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs"
# Left out here: the runs that drive the 64-bit emulator, and the install
# test (its consumer programs are configured for the host, not for -m32).
GTEST_FILTER='-*Emulated*' ctest --test-dir "$dir" --output-on-failure -j "$jobs" -E '^emulated|qemu|consumer'

echo "== instruction sets of the 32-bit objects"
objs="$dir/CMakeFiles/qvx_objects.dir"
failed=0
# Baseline code: no vector register at all (MXCSR and FXSAVE access in the
# floating-point helpers name none).
for o in "$objs"/core/*.o "$objs"/div/div_image.cpp.o "$dir"/CMakeFiles/qvxdemo.dir/driver/*.o; do
  bad=$(objdump -d --no-show-raw-insn "$o" |
        grep -E '%[xy]?mm[0-9]|[[:space:]](sfence|lfence|mfence|movnti|clflush|prefetch[a-z0-9]*)[[:space:]]' || true)
  if [ -n "$bad" ]; then
    echo "baseline object $(basename "$o") uses vector instructions:"; echo "$bad" | head -n 5; failed=1
  fi
done
# SSE kernels: nothing of SSE2 (integer operations on xmm registers, moves
# between them and general registers, double precision, conversions).
sse2='[[:space:]](p[a-z0-9]+|movd|movq|movdq[au]|movdq2q|movq2dq|maskmovdqu|movnti|[a-z0-9]+pd|[a-z]+sd|cvt[a-z0-9]*(sd|pd|dq|2ps)[a-z0-9]*|cvt[a-z]*2dq|lfence|mfence|clflush)[[:space:]]+[^#]*%xmm'
for o in "$objs"/div/*_sse.cpp.o; do
  bad=$(objdump -d --no-show-raw-insn "$o" | grep -E "$sse2" || true)
  bad2=$(objdump -d --no-show-raw-insn "$o" | grep -E '[[:space:]](lfence|mfence|clflush|movnti)[[:space:]]' || true)
  if [ -n "$bad$bad2" ]; then
    echo "SSE kernel $(basename "$o") uses SSE2:"; echo "$bad$bad2" | head -n 5; failed=1
  fi
done
[ $failed -eq 0 ] && echo "baseline objects: no vector instructions; SSE kernels: no SSE2"
[ $failed -eq 0 ] || exit 1

if ! command -v qemu-i386 >/dev/null; then
  echo "test-i686: qemu-i386 not installed (scripts/install-test-deps.sh installs it); emulated runs skipped"
  exit 0
fi
echo "== emulated 32-bit processors"
tests=()
for t in "$dir"/tests/*_test "$dir"/tests/*/*_test; do
  case $t in */qvx_emulated_cpu_test) continue ;; esac  # drives the 64-bit emulator itself
  [ -x "$t" ] && tests+=("$t")
done
run_one() {  # cpu binary [args]: one line of outcome, the log on failure
  cpu=$1; t=$2; shift 2
  # The status of the test itself (PIPESTATUS does not reach out of $(...)).
  log=$(QVX_TEST_EMULATOR="qemu-i386 -cpu $cpu" qemu-i386 -cpu "$cpu" "$t" "$@" 2>&1)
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
declare -A want=([pentium3]="path=0 enabled=0x3 status=36" [core2duo]="path=2 enabled=0x1f status=0"
                 [Nehalem]="path=4 enabled=0xdf status=0" [Haswell]="path=5 enabled=0xfdf status=0")
for cpu in pentium3 core2duo Nehalem Haswell; do
  got=$(qemu-i386 -cpu "$cpu" "$dir/tests/qvx_selection_probe" 2>/dev/null)
  demo=$(qemu-i386 -cpu "$cpu" "$dir/qvxdemo" 2>/dev/null) && rc=0 || rc=$?
  printf '%-9s selection: %s; demo: %s (exit %d)\n' "$cpu" "$got" "$(echo "$demo" | head -n 1)" "$rc"
  case $got in "${want[$cpu]} "*) ;; *) echo "  expected ${want[$cpu]}"; failed=1 ;; esac
  [ $rc -eq 0 ] && [ "$(echo "$demo" | sed -n 2p)" = "        a / b = 62.500000" ] || failed=1
done
jobsfile="$probe/jobs"
for cpu in pentium3 core2duo Nehalem Haswell; do
  for t in "${tests[@]}"; do echo "$cpu $t --gtest_brief=1 --gtest_filter=-*Emulated*"; done
done >"$jobsfile"
xargs -P "$jobs" -L 1 bash -c 'run_one "$@"' _ <"$jobsfile" | sort >"$probe/out" || failed=1
cat "$probe/out"
grep -q FAILED "$probe/out" && failed=1
exit $failed
