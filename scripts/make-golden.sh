#!/usr/bin/env bash
# Makes data/golden/digests.txt: the digests of tests/golden/golden.cpp's
# fixed inputs through this processor's own kernels, every path, further
# kernel and MXCSR setting. Run on x86 hardware whose reciprocal is the
# committed capture's (checked first: the file is then what that capture's
# processor gives); every host checks against it (golden_check).
# Usage: scripts/make-golden.sh [build-dir]
. "$(dirname "$0")/lib.sh"
dir=${1:-build}
golden=$dir/tests/portable/golden/qvx_golden
capture=data/reciprocals/cpuid-00a00f11.qvxrcp
cmake --build "$dir" -j "$QVX_JOBS" --target qvx_golden >/dev/null
out=data/golden/digests.txt
{
  echo "# Golden digests: FNV-1a over the quotients (little-endian) and statuses of"
  echo "# tests/golden/golden.cpp's inputs, one line per path or kernel and MXCSR."
  echo "# Made by scripts/make-golden.sh through the processor's own kernels on x86"
  echo "# hardware whose RCPPS and VRCPPS give $capture's"
  echo "# results (this processor's capture against it: qvxReciprocalSameResults)."
  echo "# That processor's CPUID leaf 0 words EBX, EDX, ECX and leaf 1 signature:"
  "$golden" --native "$capture"
} >"$out.tmp"
mv "$out.tmp" "$out"
echo "$QVX_STAGE: $(grep -vc '^#' "$out") digests in $out"
