#!/bin/sh
# Installs the build into a temporary prefix, checks what was installed, and
# builds and runs a C and a C++ program against it, through find_package(qvx)
# and through pkg-config. With QVX_INSTALLED_PREFIX set, the tree there (an
# unpacked package, say) is checked instead and BUILD_DIR is not installed.
# Usage: run_consumer_test.sh CMAKE BUILD_DIR CONSUMER_DIR GENERATOR CC CXX SHARED
set -eu
cmake=$1 build=$2 src=$3 gen=$4 cc=$5 cxx=$6 shared=$7

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ -n "${QVX_INSTALLED_PREFIX:-}" ]; then
    prefix=$QVX_INSTALLED_PREFIX
else
    prefix=$tmp/prefix
    "$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
        { cat "$tmp/install.log"; fail "cmake --install"; }
fi

# Headers: exactly the public ones, flat under include/qvx (qvx.hpp the C++ layer).
public=" qvx.h version.h export.h status.h codepath.h cpu_description.h fp_env.h div.h kernels_f32.h kernels_f64_s32.h replay.h qvx.hpp "
for h in $public; do
    [ -f "$prefix/include/qvx/$h" ] || fail "missing header include/qvx/$h"
done
for f in $(cd "$prefix/include/qvx" && find . -type f | sed 's|^\./||'); do
    case "$public" in *" $f "*) ;; *) fail "installed a header that is not public: $f" ;; esac
done

pc=$(find "$prefix" -name qvx.pc)
[ -n "$pc" ] || fail "no qvx.pc"
libdir=$(dirname "$(dirname "$pc")")
[ -n "$(find "$prefix" -name qvxConfig.cmake)" ] || fail "no qvxConfig.cmake"
for p in qvxdemo qvxinfo; do [ -x "$prefix/bin/$p" ] || fail "missing bin/$p"; done

if [ "$shared" = 1 ]; then
    so="$libdir/libqvx.so.0"
    [ -e "$so" ] || fail "no libqvx.so.0 in $libdir"
    if command -v readelf >/dev/null; then
        readelf -d "$so" | grep -q 'SONAME.*\[libqvx\.so\.0\]' || fail "SONAME is not libqvx.so.0"
    fi
    if command -v nm >/dev/null; then
        # Exactly the operations the installed headers declare with QVX_API.
        grep -h 'QVX_API' "$prefix"/include/qvx/*.h | grep -v '^#' |
            sed -n 's/.*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' | sort -u >"$tmp/declared"
        nm -D --defined-only "$so" | awk '{print $NF}' | sort -u >"$tmp/exported"
        [ -s "$tmp/declared" ] || fail "no QVX_API declarations found in the headers"
        extra=$(comm -13 "$tmp/declared" "$tmp/exported")
        [ -z "$extra" ] || fail "libqvx.so exports more than the public operations: $extra"
        missing=$(comm -23 "$tmp/declared" "$tmp/exported")
        [ -z "$missing" ] || fail "libqvx.so lacks public operations: $missing"
    fi
fi

# The programs start as installed: a shared library is found through their
# run path, relative to their own directory.
if [ "$shared" = 1 ] && command -v readelf >/dev/null; then
    for p in qvxdemo qvxinfo; do
        readelf -d "$prefix/bin/$p" | grep -q 'RUNPATH.*\$ORIGIN/' || fail "bin/$p has no run path relative to \$ORIGIN"
    done
fi
unset LD_LIBRARY_PATH
"$prefix/bin/qvxdemo" | grep -q '^qvxiDiv(b, a) = ' || fail "installed qvxdemo"
"$prefix/bin/qvxinfo" --json >/dev/null || fail "installed qvxinfo"

# find_package(qvx) from a C and from a C++ project.
for lang in c cxx; do
    "$cmake" -S "$src/$lang" -B "$tmp/$lang" -G "$gen" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$tmp/$lang.log" 2>&1 &&
        "$cmake" --build "$tmp/$lang" >>"$tmp/$lang.log" 2>&1 ||
        { cat "$tmp/$lang.log"; fail "building the $lang consumer with find_package"; }
    "$tmp/$lang/consumer_$lang" || fail "running the $lang consumer"
done
"$tmp/cxx/consumer_hpp" || fail "running the C++ layer's consumer"

# pkg-config compile lines (these programs carry no run path).
if command -v pkg-config >/dev/null; then
    PKG_CONFIG_PATH=$(dirname "$pc")
    LD_LIBRARY_PATH=$libdir
    export PKG_CONFIG_PATH LD_LIBRARY_PATH
    [ "$(pkg-config --modversion qvx)" = 0.1.0 ] || fail "pkg-config --modversion"
    flags=$(pkg-config --cflags --libs qvx)
    # shellcheck disable=SC2086
    "$cc" -std=c99 -Wall -Werror "$src/consumer.c" $flags -lm -o "$tmp/pc_c" ||
        fail "compiling the C consumer with pkg-config: $flags"
    # shellcheck disable=SC2086
    "$cxx" -std=c++17 -Wall -Werror "$src/consumer.cpp" $flags -o "$tmp/pc_cxx" ||
        fail "compiling the C++ consumer with pkg-config: $flags"
    # shellcheck disable=SC2086
    "$cxx" -std=c++17 -Wall -Wextra -pedantic -Werror "$src/consumer_hpp.cpp" $flags -o "$tmp/pc_hpp" ||
        fail "compiling the C++ layer's consumer with pkg-config: $flags"
    "$tmp/pc_c" || fail "running the pkg-config C consumer"
    "$tmp/pc_cxx" || fail "running the pkg-config C++ consumer"
    "$tmp/pc_hpp" || fail "running the pkg-config C++ layer consumer"
else
    echo "pkg-config not found: the pkg-config compile lines are not checked"
fi
echo "consumer test passed"
