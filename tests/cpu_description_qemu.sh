#!/bin/sh
# The processor description tests on emulated processors. The cpuid tool
# runs under the same emulated processor as the tests, so that the
# comparison with its dump is made rather than skipped.
# usage: cpu_description_qemu.sh QEMU_X86_64 TEST_BINARY [CPU_MODEL...]
set -u
qemu=$1 test=$2
shift 2
[ $# -gt 0 ] || set -- qemu64 core2duo Nehalem Haswell
tool=$(command -v cpuid) || {
    echo "the cpuid tool (Debian package cpuid) is not installed: nothing to compare"
    exit 77
}
status=0
for model in "$@"; do
    echo "== $model"
    out=$(QVX_CPUID_TOOL="$qemu -cpu $model $tool" "$qemu" -cpu "$model" "$test" 2>&1)
    rc=$?
    printf '%s\n' "$out" | grep -E '^\[  (FAILED|PASSED|SKIPPED) +\] [A-Z0-9]|: Failure'
    [ $rc -eq 0 ] || status=1
    # Only /proc/cpuinfo, which describes the host, may be skipped here.
    if printf '%s\n' "$out" | grep -q '^\[  SKIPPED \] CpuDescriptionHost.AgreesWithTheCpuidToolsRawDump'; then
        echo "$model: the comparison with the tool's dump was skipped"
        status=1
    fi
done
exit $status
