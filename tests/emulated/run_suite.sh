#!/usr/bin/env bash
# Runs the demo and the given test binaries under qemu-user on the processor
# models of cpus.tsv (next to this script) whose suite runs in the 64-bit
# build: one per path that a 64-bit processor can reach.
# Each binary sees the emulated processor's own CPUID, XGETBV and reciprocal,
# so a test of a path the model cannot run skips, and an instruction that
# leaked from a wider set dies with SIGILL.
# Usage: run_suite.sh DEMO TEST...   (exit 77: no emulator, skipped)
#   QVX_EMULATED_MODELS="m1 m2": these models instead.
set -u
demo=$1
shift
if ! command -v qemu-x86_64 >/dev/null; then
  echo "qemu-x86_64 not installed (scripts/install-test-deps.sh installs it): skipped"
  exit 77
fi
table="$(dirname "$0")/cpus.tsv"
# Fields: model bits suite path enabled status division.
suite64=$(awk -F '\t' '!/^#/ && (","$3",") ~ /,64,/ { print $1 }' "$table")
# shellcheck disable=SC2206  # the models are the list's words
models=(${QVX_EMULATED_MODELS:-$suite64})
[ ${#models[@]} -gt 0 ] || { echo "no models in $table"; exit 1; }
failed=0
for model in "${models[@]}"; do
  emu="qemu-x86_64 -cpu $model"
  out=$($emu "$demo" 2>/dev/null)
  rc=$?
  printf '%-18s demo: %s (exit %d)\n' "$model" "$(echo "$out" | head -n 1)" "$rc"
  [ $rc -eq 0 ] || failed=1
  for t in "$@"; do
    log=$(QVX_TEST_EMULATOR="$emu" $emu "$t" --gtest_brief=1 2>&1)
    rc=$?
    log=$(printf '%s\n' "$log" | grep -v "TCG doesn't support")
    if [ $rc -ne 0 ]; then
      printf '%-18s %s: FAILED (exit %d)\n%s\n' "$model" "$(basename "$t")" "$rc" "$log"
      failed=1
    else
      skipped=$(echo "$log" | grep -c '^\[  SKIPPED \]' || true)
      printf '%-18s %s: passed%s\n' "$model" "$(basename "$t")" "$([ "$skipped" -gt 0 ] && echo ", $skipped skipped")"
    fi
  done
done
exit $failed
