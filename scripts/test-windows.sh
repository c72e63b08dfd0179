#!/usr/bin/env bash
# The Windows build. First the public headers as MSVC would take them
# (clang's MSVC target). Then library (qvx.dll, its import library,
# libqvx.a), demo and qvxinfo cross-built with MinGW-w64
# (cmake/x86_64-w64-mingw32.cmake), the suite run under wine through CMake's
# cross-compiling emulator, the demo and `qvxinfo --json` under wine against
# the native build's: the same processor, so the demo's bytes and every JSON
# section but the build's must match (without a native build, the second
# argument, only their form is checked). Last a program built for the MSVC
# ABI (clang, lld-link) that uses qvx.dll without any C runtime.
# One wine prefix in the build directory, started once before the tests.
# Without the cross compiler or wine it skips, saying why, or fails in CI
# (scripts/lib.sh).
# Usage: scripts/test-windows.sh [build-dir] [native-build-dir]
. "$(dirname "$0")/lib.sh"
dir=${1:-build-windows}
native=${2:-}
jobs=$QVX_JOBS

scripts/install-test-deps.sh
qvx_require x86_64-w64-mingw32-g++-posix "the MinGW-w64 cross compiler, g++-mingw-w64-x86-64"
wine=$(command -v wine || command -v wine64 || true)
command -v wineboot >/dev/null || wine=""
[ -n "$wine" ] || qvx_missing "wine not installed (wine64, wine)"
[ -d /usr/src/googletest ] || qvx_missing "no GoogleTest sources (googletest)"

failed=0
version=$(sed -n 's/^project(qvx VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# Each public header as MSVC would take it, as C and as C++, for a program
# that imports from qvx.dll and for one linked with the static library.
if command -v clang >/dev/null; then
  echo "== public headers as MSVC C and C++ (clang --target=x86_64-pc-windows-msvc)"
  probe=$(mktemp -d)
  mkdir "$probe/qvx"
  sed 's/@[A-Z_]*@/0/g' include/qvx/version.h.in >"$probe/qvx/version.h"
  for h in include/qvx/*.h include/qvx/version.h.in; do
    printf '#include <qvx/%s>\nint qvxHeaderCheck;\n' "$(basename "$h" .in)" >"$probe/check.c"
    for dialect in "-x c -std=c99" "-x c++ -std=c++17"; do
      for linkage in "" -DQVX_STATIC; do
        # shellcheck disable=SC2086  # the words of $dialect
        clang --target=x86_64-pc-windows-msvc -ffreestanding -fsyntax-only $dialect -Wall -Wextra \
          -pedantic -Werror $linkage -Iinclude -I"$probe" "$probe/check.c" ||
          { echo "  $h does not compile ($dialect ${linkage:-importing})"; failed=1; }
      done
    done
  done
  # Importing is the default; QVX_STATIC turns it off.
  printf '#include <qvx/div.h>\n' >"$probe/check.c"
  clang --target=x86_64-pc-windows-msvc -ffreestanding -E -Iinclude "$probe/check.c" |
    grep -q 'dllimport' || { echo "  qvxiDiv is not declared dllimport"; failed=1; }
  ! clang --target=x86_64-pc-windows-msvc -ffreestanding -E -DQVX_STATIC -Iinclude "$probe/check.c" |
    grep -q 'dllimport' || { echo "  QVX_STATIC still imports"; failed=1; }
  rm -rf "$probe"
  if [ $failed -eq 0 ]; then echo "  every header, C and C++, importing and static"; fi
else
  qvx_part_missing "clang not installed: the headers as MSVC would take them" || failed=1
fi

# RelWithDebInfo's code without its debug information, which would cost the
# stage about a quarter more processor time.
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DBUILD_SHARED_LIBS=ON -DQVX_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs"
echo "test-windows: built in ${SECONDS}s"

abs=$(cd "$dir" && pwd)
# No WINEPATH: the programs find qvx.dll beside them, as installed ones do.
unset WINEPATH
export WINEPREFIX="$abs/wine" WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d
trap 'wineserver -k 2>/dev/null || true' EXIT
echo "== wine prefix"
wineboot -i >/dev/null 2>&1 || { echo "test-windows: wineboot failed"; exit 1; }

echo "== the suite under wine"
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs"
# Why the skipped entries do not run here (each says so in its output).
grep -h '; skipped$' "$dir/Testing/Temporary/LastTest.log" | sort -u | sed 's/^/  /' || true

echo "== qvxdemo.exe"
"$wine" "$dir/qvxdemo.exe" >"$dir/demo.out" && rc=0 || rc=$?
cat "$dir/demo.out"
[ "$rc" -eq 0 ] || { echo "  exit $rc"; failed=1; }
if [ -n "$native" ] && [ -x "$native/qvxdemo" ]; then
  "$native/qvxdemo" >"$dir/demo.native" || true
  cmp -s "$dir/demo.out" "$dir/demo.native" && echo "  the same bytes as $native/qvxdemo" ||
    { echo "  differs from $native/qvxdemo:"; cat "$dir/demo.native"; failed=1; }
else
  # Without a native demo: the form, and the plain quotient's line.
  grep -Eqx 'qvxiDiv\(b, a\) = 62\.(499996|500000|500004)' <(sed -n 1p "$dir/demo.out") &&
    [ "$(sed -n 2p "$dir/demo.out")" = "        a / b = 62.500000" ] &&
    [ "$(wc -l <"$dir/demo.out")" -eq 2 ] || { echo "  not the demo's two lines"; failed=1; }
fi

echo "== qvxinfo.exe --version, from the build tree and from an installation"
rm -rf "$dir/installed"
cmake --install "$dir" --prefix "$dir/installed" >/dev/null
for exe in "$dir/tools/qvxinfo.exe" "$dir/installed/bin/qvxinfo.exe"; do
  if out=$("$wine" "$exe" --version) && [ "${out%%$'\n'*}" = "qvxinfo $version" ]; then
    echo "  ${exe#"$dir"/}: ${out%%$'\n'*}"
  else
    echo "  ${exe#"$dir"/} does not start: ${out:-no output}"
    failed=1
  fi
done
# By name, from the installation's share/qvx/reciprocals.
"$wine" "$dir/installed/bin/qvxinfo.exe" --reciprocal cpuid-00a00f11 --json >"$dir/replay.json" &&
  python3 -c 'import json, sys; r = json.load(open(sys.argv[1]))["replay"]
assert r["reciprocal"] == "cpuid-00a00f11" and r["signature"] == "0x00A00F11", r' "$dir/replay.json" &&
  echo "  installed qvxinfo.exe --reciprocal cpuid-00a00f11: found" ||
  { echo "  installed qvxinfo.exe --reciprocal cpuid-00a00f11 fails"; failed=1; }

echo "== qvxinfo.exe --json"
"$wine" "$dir/tools/qvxinfo.exe" --json >"$dir/qvxinfo.json" || { echo "  exit $?"; failed=1; }
nativeJson=""
if [ -n "$native" ] && [ -x "$native/tools/qvxinfo" ]; then
  "$native/tools/qvxinfo" --json >"$dir/qvxinfo.native.json" && nativeJson="$dir/qvxinfo.native.json"
fi
python3 - "$dir/qvxinfo.json" "$nativeJson" <<'PY' || failed=1
import json, sys
got = json.load(open(sys.argv[1]))
print("  path %(path)d (%(path_name)s), %(status_name)s" % got["selection"])
print("  build: %(linkage)s, %(compiler)s %(compiler_version)s, %(bits)d-bit" % got["build"])
assert got["build"]["linkage"] == "shared" and got["build"]["bits"] == 64, got["build"]
if sys.argv[2]:
    want = json.load(open(sys.argv[2]))
    differ = [k for k in want if k != "build" and want[k] != got.get(k)]
    if differ or set(got) != set(want):
        sys.exit("  differs from the native qvxinfo in: %s" % ", ".join(differ or ["its sections"]))
    print("  every section but the build's as the native qvxinfo reports it")
PY
echo "== a program built for the MSVC ABI against qvx.dll"
# clang for the MSVC target, an import library made from qvx.def as MSVC's
# lib would make it, lld-link; no C runtime, so the program starts in the
# state Windows gives a process (x87 control word 0x027F).
if command -v clang >/dev/null && command -v lld-link >/dev/null && command -v llvm-dlltool >/dev/null; then
  msvc="$dir/msvc_consumer"
  rm -rf "$msvc" && mkdir "$msvc"
  cp "$dir/qvx.dll" "$msvc/"
  if llvm-dlltool -m i386:x86-64 -d "$dir/qvx.def" -D qvx.dll -l "$msvc/qvx.lib" &&
    clang --target=x86_64-pc-windows-msvc -ffreestanding -O2 -std=c99 -Wall -Wextra -pedantic -Werror \
      -Iinclude -I"$dir/include" -c tests/windows/msvc_consumer.c -o "$msvc/consumer.obj" &&
    lld-link /nologo /entry:qvxConsumerEntry /subsystem:console /nodefaultlib \
      "$msvc/consumer.obj" "$msvc/qvx.lib" /out:"$msvc/consumer.exe"; then
    "$wine" "$msvc/consumer.exe" && echo "  imports, divides and keeps the start-up state" ||
      { echo "  exit $? (tests/windows/msvc_consumer.c says which check)"; failed=1; }
  else
    echo "  does not build"; failed=1
  fi
else
  qvx_part_missing "clang, lld-link or llvm-dlltool missing (clang, lld, llvm): the MSVC-ABI program" || failed=1
fi

echo "test-windows: done in ${SECONDS}s"
exit $failed
