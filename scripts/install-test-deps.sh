#!/usr/bin/env bash
# Installs what the tests need beyond the build tools (a C/C++ compiler and
# CMake): GoogleTest and Google Benchmark (without them CMake skips the
# tests and the benchmarks), pkg-config (the consumer test's compile
# lines), qemu-user (the emulated processors), clang-format and shellcheck
# (the layout and lint stage), cpuid (raw CPUID dumps to
# compare with), the Python package's build and test packages, for the
# reliability stages the i686 cross compiler, valgrind and clang's libFuzzer, for the
# Debian package stage the packaging tools, and for the Windows stage the
# MinGW-w64 cross compiler, wine, lld and LLVM's tools.
# Runs apt-get only for what is missing, and only as root; otherwise it says
# what the tests will skip.
set -u
need=()
# The test and benchmark frameworks; the 32-bit stage builds GoogleTest from
# its sources in /usr/src/googletest (package googletest).
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
command -v pkg-config >/dev/null || need+=(pkg-config)
command -v qemu-x86_64 >/dev/null || need+=(qemu-user)
command -v cpuid >/dev/null || need+=(cpuid)
# The Python package and its tests, for the system's interpreter: its
# headers and NumPy's (the compiled module), pytest, dask with its local
# cluster, and pip with setuptools and wheel (the wheel built without network)
# and venv.
/usr/bin/python3 -c 'import sysconfig, os, sys; sys.exit(not os.path.isfile(os.path.join(sysconfig.get_paths()["include"], "Python.h")))' 2>/dev/null || need+=(python3-dev)
/usr/bin/python3 -c 'import numpy' 2>/dev/null || need+=(python3-numpy)
/usr/bin/python3 -c 'import pytest' 2>/dev/null || need+=(python3-pytest)
/usr/bin/python3 -c 'import dask.array' 2>/dev/null || need+=(python3-dask)
/usr/bin/python3 -c 'import distributed' 2>/dev/null || need+=(python3-distributed)
/usr/bin/python3 -c 'import pip' 2>/dev/null || need+=(python3-pip)
/usr/bin/python3 -c 'import setuptools' 2>/dev/null || need+=(python3-setuptools)
/usr/bin/python3 -c 'import wheel' 2>/dev/null || need+=(python3-wheel)
# The first CI stage, scripts/check-format.sh.
command -v clang-format >/dev/null || need+=(clang-format)
command -v shellcheck >/dev/null || need+=(shellcheck)
# The README's route on an externally managed interpreter: a venv.
/usr/bin/python3 -c 'import ensurepip' 2>/dev/null || need+=(python3-venv)
# The documentation tests: python3, and groff to render the manual pages.
command -v python3 >/dev/null || need+=(python3)
command -v groff >/dev/null || need+=(groff-base)
# Reliability stages: the 32-bit tool chain, valgrind, clang with libFuzzer.
command -v i686-linux-gnu-g++ >/dev/null || need+=(g++-i686-linux-gnu)
# The other architectures' stage: the aarch64 and s390x cross compilers
# (they install beside the i686 one; qemu-user runs their programs).
command -v aarch64-linux-gnu-g++ >/dev/null || need+=(g++-aarch64-linux-gnu)
command -v s390x-linux-gnu-g++ >/dev/null || need+=(g++-s390x-linux-gnu)
command -v valgrind >/dev/null || need+=(valgrind)
command -v clang++ >/dev/null || need+=(clang)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev)
# The Windows stage: the cross compiler (posix-threads variant) and wine
# (the wine package gives the wine, wineboot and wineserver commands).
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
command -v wineboot >/dev/null || need+=(wine)
# A program built for the MSVC ABI: clang's linker and LLVM's dlltool.
command -v lld-link >/dev/null || need+=(lld)
command -v llvm-dlltool >/dev/null || need+=(llvm)
# The Debian package stage: dpkg-buildpackage with debhelper and dh-python,
# lintian, then whatever else debian/control asks to build the packages.
dpkg-query -W -f='${db:Status-Status}' build-essential 2>/dev/null | grep -qx installed ||
  need+=(build-essential)
command -v dh >/dev/null || need+=(debhelper)
command -v dh_python3 >/dev/null || need+=(dh-python)
command -v lintian >/dev/null || need+=(lintian)
root=$(cd "$(dirname "$0")/.." && pwd)
build_deps_met() { (cd "$root" && dpkg-checkbuilddeps) >/dev/null 2>&1; }
[ ${#need[@]} -eq 0 ] && build_deps_met && exit 0
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
  echo "install-test-deps: cannot install ${need[*]:-the build dependencies of debian/control} here; the tests that need them will skip" >&2
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null
if [ ${#need[@]} -gt 0 ]; then
  apt-get install -y -qq "${need[@]}" >/dev/null ||
    echo "install-test-deps: installing ${need[*]} failed; the tests that need them will skip" >&2
fi
build_deps_met || apt-get build-dep -y -qq "$root" >/dev/null ||
  echo "install-test-deps: installing the build dependencies of debian/control failed; the Debian package stage will skip" >&2
exit 0
