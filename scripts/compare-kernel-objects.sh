#!/bin/sh
# Compares the kernels' code of two builds: every object of div/ in the
# library's objects, disassembled (instructions, their addresses and the
# functions they belong to; no file names, no raw bytes) and diffed.
#   scripts/compare-kernel-objects.sh <build-a> <build-b> [objects-dir]
# Prints one line per kernel object, "same" or "DIFFERENT" (then the first
# lines of the difference), and exits 1 if any differs or is missing. The
# two builds need the same compiler and build type. objects-dir names
# where CMake puts div/'s objects below each build.
set -eu
[ $# -ge 2 ] || { echo "usage: $0 <build-a> <build-b> [objects-dir]" >&2; exit 2; }
a=$1 b=$2
command -v objdump >/dev/null 2>&1 || { echo "objdump is not installed" >&2; exit 2; }

# The objects of div/ in a build, by their path below the build.
objects() {
  if [ $# -ge 3 ]; then
    find "$1/$3" -name '*.o' -path '*/div/*'
  else
    find "$1" -name '*.o' -path '*/div/*' ! -path '*/tests/*' ! -path '*/bench/*'
  fi | sed "s|^$1/||" | sort
}
disasm() {
  objdump -d -C --no-show-raw-insn "$1" | sed '1,/^Disassembly/d'
}

list_a=$(objects "$@")
[ -n "$list_a" ] || { echo "no kernel objects below $a" >&2; exit 2; }
status=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for obj in $list_a; do
  name=${obj##*/}
  if [ ! -f "$b/$obj" ]; then
    echo "$name: missing in $b"
    status=1
    continue
  fi
  disasm "$a/$obj" >"$tmp/a"
  disasm "$b/$obj" >"$tmp/b"
  if cmp -s "$tmp/a" "$tmp/b"; then
    echo "$name: same ($(grep -c '^ *[0-9a-f]*:' "$tmp/a") instructions)"
  else
    echo "$name: DIFFERENT"
    diff "$tmp/a" "$tmp/b" | head -20 | sed 's/^/  /'
    status=1
  fi
done
exit $status
