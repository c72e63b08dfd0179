# Toolchain for a 32-bit build with Debian's i686 cross compiler
# (g++-i686-linux-gnu), which installs beside the other cross compilers:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux.cmake
# Programs name the cross sysroot's loader and libraries, so they run on an
# x86-64 host without any 32-bit libraries of its own, and under
# qemu-i386 -L <sysroot> alike.
# Baseline code stays plain i686 (no SSE): the selection must run on any
# processor. Kernel files get their own sets (cmake/QvxIsa.cmake); tests
# get theirs in cmake/QvxTestDeps.cmake. GoogleTest is built from source,
# since the system's copy is 64-bit only.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(QVX_I686_SYSROOT /usr/i686-linux-gnu CACHE PATH "The cross compiler's libraries and loader")
set(CMAKE_C_FLAGS_INIT "-march=i686")
set(CMAKE_CXX_FLAGS_INIT "-march=i686")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,--dynamic-linker=${QVX_I686_SYSROOT}/lib/ld-linux.so.2 -Wl,-rpath,${QVX_I686_SYSROOT}/lib")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath,${QVX_I686_SYSROOT}/lib")
set(CMAKE_FIND_ROOT_PATH ${QVX_I686_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(QVX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, built inside the build")
