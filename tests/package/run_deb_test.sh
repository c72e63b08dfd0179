#!/bin/sh
# Makes the Debian package of a build (cpack -G DEB), checks its control
# fields and contents, unpacks it into a temporary root (dpkg -x) and runs
# the consumer test on what it installs: headers, programs started without
# LD_LIBRARY_PATH, find_package(qvx) and pkg-config consumers.
# Exit 77 (skipped) without dpkg-deb.
# Usage: run_deb_test.sh CPACK BUILD_DIR CONSUMER_TEST CMAKE CONSUMER_DIR GENERATOR CC CXX
set -eu
cpack=$1 build=$2 consumer=$3 cmake=$4 src=$5 gen=$6 cc=$7 cxx=$8
command -v dpkg-deb >/dev/null || { echo "dpkg-deb not installed: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && "$cpack" -G DEB -B "$tmp/out") >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack -G DEB"; }
deb=$(find "$tmp/out" -maxdepth 1 -name '*.deb')
[ -n "$deb" ] && [ -f "$deb" ] || fail "cpack made no single .deb: $deb"
echo "package: $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = qvx ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = 0.1.0 ] || fail "Version is '$(field Version)'"
if command -v dpkg >/dev/null; then
    [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
fi
case $(field Depends) in *libc6*) ;; *) fail "Depends lacks libc6: '$(field Depends)'" ;; esac
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no Maintainer or Description"
dpkg-deb -I "$deb" | grep -q ' shlibs' || fail "no shlibs control file"

# Contents: everything under /usr, and at least the library, its headers,
# the CMake package, qvx.pc and the programs (later parts add more).
dpkg-deb -c "$deb" | awk '{print $6}' >"$tmp/contents"
bad=$(grep -v '^\./usr/' "$tmp/contents" | grep -v '^\./$' || true)
[ -z "$bad" ] || fail "files outside /usr: $bad"
for want in '/usr/bin/qvxdemo$' '/usr/bin/qvxinfo$' '/usr/include/qvx/qvx\.h$' '/usr/include/qvx/version\.h$' \
    '/usr/lib/.*libqvx\.so\.0$' '/usr/lib/.*libqvx\.so$' '/usr/lib/.*cmake/qvx/qvxConfig\.cmake$' \
    '/usr/lib/.*cmake/qvx/qvxTargets\.cmake$' '/usr/lib/.*pkgconfig/qvx\.pc$'; do
    grep -q "$want" "$tmp/contents" || fail "the package lacks $want"
done

# The manual pages always; the Python package where the build has it.
for want in '/usr/share/man/man1/qvxdemo\.1' '/usr/share/man/man1/qvxinfo\.1'; do
    grep -q "$want" "$tmp/contents" || fail "the package lacks $want"
done
if grep -q '^QVX_PYTHON_INSTALL_DIR:' "$build/CMakeCache.txt" 2>/dev/null &&
    [ -d "$build/python/qvx" ]; then
    for want in '/qvx/__init__\.py$' '/qvx/libqvx_python\.so$' '/qvx/_qvx\..*\.so$'; do
        grep -q "/usr/lib/python3.*$want" "$tmp/contents" || fail "the package lacks the Python module ($want)"
    done
    case $(field Recommends) in *python3-numpy*) ;; *) fail "Recommends lacks python3-numpy" ;; esac
fi

dpkg -x "$deb" "$tmp/root" || fail "dpkg -x"
QVX_INSTALLED_PREFIX=$tmp/root/usr sh "$consumer" "$cmake" "$build" "$src" "$gen" "$cc" "$cxx" 1 ||
    fail "the unpacked package as a consumer sees it"
echo "deb package test passed"
