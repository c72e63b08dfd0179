#!/usr/bin/env bash
# The first CI stage: the C and C++ tree as the repository's .clang-format
# lays it out (clang-format --dry-run --Werror), and every shell script
# clean under shellcheck at warning level. Reads the files git knows of.
# To fix the layout: clang-format -i FILE...
# Usage: scripts/check-format.sh
. "$(dirname "$0")/lib.sh"
qvx_require clang-format "scripts/install-test-deps.sh installs it"
qvx_require shellcheck "scripts/install-test-deps.sh installs it"
failed=0
mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
echo "== clang-format: ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}" || failed=1
# Shell scripts by name, and the files without a suffix that start as one.
mapfile -t scripts < <({
  git ls-files '*.sh'
  git ls-files | while read -r f; do
    case $f in *.*) ;; *) [ -f "$f" ] && head -n 1 "$f" | grep -q '^#!.*\bsh\b\|^#!.*bash' && echo "$f" ;; esac
  done
} | sort -u)
echo "== shellcheck -S warning: ${#scripts[@]} scripts"
shellcheck -S warning "${scripts[@]}" || failed=1
[ $failed -eq 0 ] && echo "check-format: clean"
exit $failed
