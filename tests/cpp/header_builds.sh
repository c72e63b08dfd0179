#!/bin/sh
# Compiles a source that uses <qvx/qvx.hpp> with each compiler given, as
# C++17 and C++20, with and without exceptions, every warning an error.
# Usage: header_builds.sh SOURCE "INCLUDE_DIR;..." CXX...
set -eu
src=$1 dirs=$2
shift 2
includes=""
oldifs=$IFS
IFS=';'
for d in $dirs; do includes="$includes -I$d"; done
IFS=$oldifs
failed=0
for cxx in "$@"; do
    for std in c++17 c++20; do
        for exceptions in -fexceptions -fno-exceptions; do
            # shellcheck disable=SC2086  # the words of $includes
            if "$cxx" -std=$std $exceptions -Wall -Wextra -Wshadow -Wconversion -pedantic -Werror \
                $includes -fsyntax-only "$src"; then
                echo "ok: $cxx -std=$std $exceptions"
            else
                echo "FAIL: $cxx -std=$std $exceptions" >&2
                failed=1
            fi
        done
    done
done
exit $failed
