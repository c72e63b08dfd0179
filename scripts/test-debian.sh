#!/usr/bin/env bash
# The Debian packages as a user gets them: built with dpkg-buildpackage in a
# scratch copy of the tree (whose package build runs the unit suite), checked
# by lintian (no error, no warning), installed with apt-get, used (the tools,
# C programs through pkg-config and find_package, the Python module with
# bytecode writing on), then purged, leaving nothing behind. The library
# built for the packages must give the default build's bits on every path
# this processor runs: qvx_package_digest of BUILD_DIR against the same
# program built on the installed packages, and the installed Python module.
# Needs root and the packaging tools; otherwise the stage is skipped (by
# hand) or fails (in CI), as scripts/lib.sh says.
# Usage: scripts/test-debian.sh [build-dir]
. "$(dirname "$0")/lib.sh"
build=${1:-build}
packages=(libqvx0 libqvx-dev qvx-tools python3-qvx qvx-reciprocals)

fail() { echo "test-debian: FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || qvx_missing "not root (installing and purging the packages needs root)"
for tool in dpkg-buildpackage dpkg-checkbuilddeps dh dh_python3 lintian apt-get pkg-config cmake cc \
    /usr/bin/python3; do
  command -v "$tool" >/dev/null ||
    qvx_missing "$tool is missing (scripts/install-test-deps.sh installs the packaging tools)"
done
missing=$(dpkg-checkbuilddeps 2>&1 | sed -n 's/.*Unmet build dependencies: //p')
[ -z "$missing" ] || qvx_missing "unmet build dependencies: $missing"
status() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true; }
for p in "${packages[@]}"; do
  case $(status "$p") in
  '' | not-installed) ;;
  *) fail "$p is installed already; purge it first (this stage installs and purges its own)" ;;
  esac
done
jobs=$QVX_JOBS
[ "$jobs" -le 6 ] || jobs=6
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
version=$(sed -n 's/^project(qvx VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
changelog=$(dpkg-parsechangelog -SVersion)
[ "$changelog" = "$version" ] ||
  fail "debian/changelog is at $changelog, the project at $version (scripts/debian-changelog.sh)"

tmp=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    apt-get purge -y -q -o DPkg::Lock::Timeout=300 "${packages[@]}" >/dev/null 2>&1 || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"; }

# The default build's results; it is built here if it is not yet.
if [ ! -x "$build/tests/qvx_package_digest" ]; then
  cmake -S . -B "$build" >/dev/null
  cmake --build "$build" -j "$jobs" --target qvx_package_digest >/dev/null
fi
mkdir "$tmp/default"
"$build/tests/qvx_package_digest" "$tmp/default" >"$tmp/default.digest"

# A scratch copy of the tree as git sees it (tracked and new files, not the
# ignored build directories), or the whole tree without them.
copy=$tmp/src/qvx
mkdir -p "$copy"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z -co --exclude-standard | while IFS= read -r -d '' f; do
    [ -e "$f" ] && printf '%s\0' "$f"
  done | tar --null -T - -cf - | tar -xf - -C "$copy"
else
  tar --exclude='./build*' -cf - . | tar -xf - -C "$copy"
fi
# The maintainer comes from the environment, as scripts/debian-changelog.sh says.
maintainer="qvx package test <package-test@qvx.invalid>"
(cd "$copy" && DEBFULLNAME="qvx package test" DEBEMAIL=package-test@qvx.invalid \
  scripts/debian-changelog.sh "Package test build.")

echo "test-debian: dpkg-buildpackage (parallel=$jobs)"
(cd "$copy" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b) >"$tmp/build.log" 2>&1 ||
  { tail -n 60 "$tmp/build.log"; fail "dpkg-buildpackage"; }
tests=$(grep '^100% tests passed' "$tmp/build.log") || fail "the package build ran no tests (dh_auto_test)"
echo "  dh_auto_test: $tests"
debs=()
for p in "${packages[@]}"; do
  deb=$tmp/src/${p}_${version}_$arch.deb
  [ "$p" != qvx-reciprocals ] || deb=$tmp/src/${p}_${version}_all.deb
  [ -f "$deb" ] || fail "no $(basename "$deb")"
  [ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] ||
    fail "$p: Maintainer is '$(dpkg-deb -f "$deb" Maintainer)', not the one the environment gave"
  debs+=("$deb")
done

echo "test-debian: lintian"
lintian --fail-on error,warning --display-info "$tmp/src/qvx_${version}_$arch.changes" \
  >"$tmp/lintian.log" 2>&1 || { cat "$tmp/lintian.log"; fail "lintian reports errors or warnings"; }
grep -v 'root privileges' "$tmp/lintian.log" | sed 's/^/  /' | grep . || echo "  no tags"

# Every entry of these trees before the install; after the purge the same.
snapshot() { find /usr /etc /opt /var/lib/dpkg/info -xdev 2>/dev/null | LC_ALL=C sort; }
snapshot >"$tmp/before"

echo "test-debian: apt-get install"
installed=1
apt_get install "${debs[@]}" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "apt-get install"; }

# Where the files went: each package holds its own.
while read -r p file; do
  owner=$(dpkg-query -S "$file" 2>/dev/null | cut -d: -f1)
  [ "$owner" = "$p" ] || fail "$file belongs to '${owner:-no package}', not $p"
done <<END
libqvx0 /usr/lib/$multiarch/libqvx.so.0
libqvx0 /usr/share/doc/libqvx0/copyright
libqvx-dev /usr/lib/$multiarch/libqvx.so
libqvx-dev /usr/lib/$multiarch/libqvx.a
libqvx-dev /usr/include/qvx/qvx.h
libqvx-dev /usr/include/qvx/qvx.hpp
libqvx-dev /usr/include/qvx/version.h
libqvx-dev /usr/lib/$multiarch/cmake/qvx/qvxConfig.cmake
libqvx-dev /usr/lib/$multiarch/pkgconfig/qvx.pc
qvx-tools /usr/bin/qvxdemo
qvx-tools /usr/bin/qvxinfo
qvx-tools /usr/share/man/man1/qvxdemo.1.gz
qvx-tools /usr/share/man/man1/qvxinfo.1.gz
python3-qvx /usr/lib/python3/dist-packages/qvx/__init__.py
qvx-reciprocals /usr/share/qvx/reciprocals/cpuid-00a00f11.qvxrcp
qvx-reciprocals /usr/share/qvx/reciprocals/exact.qvxrcp
END

echo "test-debian: the installed packages in use"
unset LD_LIBRARY_PATH PYTHONPATH PYTHONDONTWRITEBYTECODE
cd "$tmp" || exit 1
demo=$(qvxdemo) || fail "qvxdemo exits with $?"
printf '%s\n' "$demo" | grep -q '^qvxiDiv(b, a) = 62\.5000[0-9]*$' || fail "qvxdemo printed: $demo"
printf '%s\n' "$demo" | grep -qx '        a / b = 62.500000' || fail "qvxdemo printed: $demo"
qvxinfo --json | /usr/bin/python3 -c 'import json, sys; json.load(sys.stdin)' || fail "qvxinfo --json"
# The committed reciprocal by name, from the installed folder, and the
# report naming it.
qvxinfo --reciprocal cpuid-00a00f11 --json >replay.json || fail "qvxinfo --reciprocal cpuid-00a00f11"
/usr/bin/python3 - replay.json <<'END' || fail "qvxinfo --reciprocal cpuid-00a00f11 --json names no reciprocal"
import json, sys
r = json.load(open(sys.argv[1]))["replay"]
assert r["reciprocal"] == "cpuid-00a00f11", r
assert r["file"] == "/usr/share/qvx/reciprocals/cpuid-00a00f11.qvxrcp", r
assert r["kind"] == "table" and r["signature"] == "0x00A00F11", r
END
echo "  qvxinfo --reciprocal cpuid-00a00f11: /usr/share/qvx/reciprocals/cpuid-00a00f11.qvxrcp"
for p in qvxdemo qvxinfo; do
  ! readelf -d "/usr/bin/$p" | grep -q 'R.*PATH' || fail "/usr/bin/$p carries a run path"
done

same_bits() {
  diff -u "$tmp/default.digest" "$2" || fail "$1 gives other bits than the default build"
  echo "  $1: the default build's digest"
}
# shellcheck disable=SC2046 # pkg-config's words are the compile line
cc -std=c99 -o digest_pc "$copy/tests/package/digest.c" $(pkg-config --cflags --libs qvx) ||
  fail "building a C program with pkg-config"
./digest_pc >digest_pc.out || fail "the pkg-config build's digest"
same_bits "pkg-config, shared library" digest_pc.out
# shellcheck disable=SC2046 # pkg-config's words are the compile line
c++ -std=c++17 -Wall -Wextra -pedantic -Werror -o consumer_hpp "$copy/tests/consumer/consumer_hpp.cpp" \
  $(pkg-config --cflags --libs qvx) || fail "building a C++ program on <qvx/qvx.hpp> with pkg-config"
./consumer_hpp | sed 's/^/  /'
[ "${PIPESTATUS[0]}" = 0 ] || fail "the <qvx/qvx.hpp> program gives other bits than qvxiDiv"
cmake -S "$copy/tests/package/consumer" -B consumer >consumer.log 2>&1 &&
  cmake --build consumer >>consumer.log 2>&1 || { cat consumer.log; fail "building with find_package(qvx)"; }
for kind in shared static; do
  "consumer/digest_$kind" >"digest_$kind.out" || fail "the find_package build's digest ($kind)"
  same_bits "find_package, $kind library" "digest_$kind.out"
done
# The interpreter writes the bytecode itself, as where py3compile has not run.
rm -rf /usr/lib/python3/dist-packages/qvx/__pycache__
/usr/bin/python3 -c 'import qvx; print("  import qvx:", qvx.__file__)' || fail "import qvx"
/usr/bin/python3 -c 'import qvx; assert "cpuid-00a00f11" in qvx.Reciprocal.named()
assert qvx.Reciprocal.load("cpuid-00a00f11").signature == 0x00A00F11' ||
  fail "qvx.Reciprocal.load(\"cpuid-00a00f11\") from the installed folder"
/usr/bin/python3 "$copy/tests/package/python_bits.py" "$tmp/default" | sed 's/^/  /'
[ "${PIPESTATUS[0]}" = 0 ] || fail "the Python module gives other bits than the default build"
ls /usr/lib/python3/dist-packages/qvx/__pycache__/*.pyc >/dev/null 2>&1 ||
  fail "the import wrote no bytecode"
snapshot >"$tmp/used"
echo "  the packages brought and made $(LC_ALL=C comm -13 "$tmp/before" "$tmp/used" | wc -l) entries"

echo "test-debian: apt-get purge"
apt_get purge "${packages[@]}" >"$tmp/purge.log" 2>&1 || { cat "$tmp/purge.log"; fail "apt-get purge"; }
installed=0
for p in "${packages[@]}"; do
  case $(status "$p") in
  '' | not-installed) ;;
  *) fail "$p is left in state $(status "$p")" ;;
  esac
done
! ldconfig -p | grep -q 'libqvx\.so' || fail "the linker cache still lists libqvx"
# Entries that are new since the install and that no package owns (another
# package installed meanwhile owns its own files).
snapshot >"$tmp/after"
LC_ALL=C comm -13 "$tmp/before" "$tmp/after" >"$tmp/new"
left=()
while IFS= read -r entry; do
  dpkg-query -S "$entry" >/dev/null 2>&1 || left+=("$entry")
done <"$tmp/new"
[ ${#left[@]} -eq 0 ] || fail "left behind after the purge: ${left[*]}"
echo "test-debian: passed in ${SECONDS}s (nothing left behind)"
