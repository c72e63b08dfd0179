#!/bin/sh
# Path 5 replayed with the exact reciprocal, on a processor that cannot run
# it (qemu's Nehalem) and here, against path 5 itself on qemu's Haswell.
# Usage: cross_emulator.sh DUMP   (exit 77: no emulator, skipped)
set -u
dump=$1
command -v qemu-x86_64 >/dev/null || { echo "qemu-x86_64 not installed: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
qemu-x86_64 -cpu Haswell "$dump" kernel >"$tmp/haswell" 2>/dev/null || { echo "path 5 on qemu Haswell failed"; exit 1; }
qemu-x86_64 -cpu Nehalem "$dump" replay >"$tmp/nehalem" 2>/dev/null || { echo "the replay on qemu Nehalem failed"; exit 1; }
"$dump" replay >"$tmp/here" || { echo "the replay here failed"; exit 1; }
failed=0
cmp -s "$tmp/haswell" "$tmp/nehalem" || { echo "replay on Nehalem differs from path 5 on Haswell:"; diff "$tmp/haswell" "$tmp/nehalem" | head -n 5; failed=1; }
cmp -s "$tmp/haswell" "$tmp/here" || { echo "replay here differs from path 5 on Haswell:"; diff "$tmp/haswell" "$tmp/here" | head -n 5; failed=1; }
[ $failed -eq 0 ] && echo "$(wc -l <"$tmp/haswell") calls: path 5 on Haswell = its replay on Nehalem = its replay here"
exit $failed
