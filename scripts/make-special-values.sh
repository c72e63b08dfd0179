#!/usr/bin/env bash
# Writes docs/special-values.md: qvxinfo's special-value matrices for every
# code path this machine runs, by default and under DAZ and FTZ. Run by hand after a change to a kernel or to
# the report; a test checks that the committed file keeps the structure
# qvxinfo writes.
# Usage: scripts/make-special-values.sh [build-dir]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
info="$build/tools/qvxinfo"
[ -x "$info" ] || { echo "make-special-values: build qvxinfo first ($info)" >&2; exit 1; }
# The matrices as the processor divides by default, then under
# denormals-are-zero and under flush-to-zero.
{
  "$info" --special --markdown
  for mode in --daz --ftz; do
    echo
    "$info" --special --markdown "$mode"
  done
} > docs/special-values.md.tmp
mv docs/special-values.md.tmp docs/special-values.md
echo "make-special-values: wrote docs/special-values.md"
