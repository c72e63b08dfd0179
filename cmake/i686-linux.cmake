# Toolchain for a 32-bit build on an x86-64 host with the multilib
# compilers: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux.cmake
# Baseline code stays plain i686 (no SSE): the selection must run on any
# processor. Kernel files get their own sets (cmake/QvxIsa.cmake); tests
# get theirs in cmake/QvxTestDeps.cmake. GoogleTest is built from source,
# since the system's copy is 64-bit only.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_FLAGS_INIT "-m32 -march=i686")
set(CMAKE_CXX_FLAGS_INIT "-m32 -march=i686")
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(QVX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, built inside the build")
