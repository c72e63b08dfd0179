#!/usr/bin/env bash
# scripts/lib.sh's rule for a stage that lacks a tool: by hand it skips
# (exit 0) saying why; with CI set it fails (exit 1); with CI empty, 0 or
# false it is by hand. A tool that is there passes either way.
# Usage: missing_tool_rule.sh <source-dir>
set -u
src=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/scripts"
cp "$src/scripts/lib.sh" "$stage/scripts/"
cat >"$stage/scripts/test-probe.sh" <<'PROBE'
#!/usr/bin/env bash
. "$(dirname "$0")/lib.sh"
qvx_require "$1" "its package"
echo "ran"
PROBE
failed=0
check() {  # CI-value tool want-exit want-output
  out=$(env -u CI ${1:+CI=$1} bash "$stage/scripts/test-probe.sh" "$2" 2>&1)
  rc=$?
  if [ "$rc" -ne "$3" ] || ! grep -qF -- "$4" <<<"$out"; then
    echo "CI='$1' tool $2: exit $rc, output: $out (want exit $3 and '$4')"
    failed=1
  fi
}
absent=qvx-no-such-tool
check "" $absent 0 "test-probe: $absent not found (its package); skipped"
check false $absent 0 "skipped"
check 0 $absent 0 "skipped"
check true $absent 1 "test-probe: $absent not found (its package); CI needs this stage: failed"
check 1 $absent 1 "failed"
check "" sh 0 "ran"
check true sh 0 "ran"
[ $failed -eq 0 ] && echo "the missing-tool rule: skipped by hand, failed in CI"
exit $failed
