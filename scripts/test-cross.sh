#!/usr/bin/env bash
# The library on other architectures: aarch64 (little-endian) and s390x
# (big-endian), each cross-built with Debian's cross compiler
# (cmake/<arch>-linux.cmake) and its suite run under qemu-user with the
# cross sysroot: every suite that is not about x86
# (tests/portable/other_host.cmake: the replay's, the C and C++ interfaces',
# the double, integer and further kernels' against their models, qvxiDiv
# as the replay pair's replay against each path's model), the reciprocal
# files byte for byte, the x86-only calls' answers, the demo's two lines,
# and the golden digests made on x86 hardware (data/golden/digests.txt).
# Without a cross compiler or qemu it skips, or fails in CI (scripts/lib.sh).
# Usage: scripts/test-cross.sh [build-dir-prefix]   (default build-cross)
. "$(dirname "$0")/lib.sh"
prefix=${1:-build-cross}
[ -d /usr/src/googletest ] || qvx_missing "no GoogleTest sources (googletest)"
for arch in aarch64 s390x; do
  qvx_require "$arch-linux-gnu-g++" "the $arch cross compiler, g++-$arch-linux-gnu"
  qvx_require "qemu-$arch" "qemu-user"
done
for arch in aarch64 s390x; do
  dir=$prefix-$arch
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/$arch-linux.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVX_BUILD_BENCH=OFF \
    -DQVX_GTEST_SOURCE_DIR=/usr/src/googletest >/dev/null
  cmake --build "$dir" -j "$QVX_JOBS"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$QVX_JOBS"
done
