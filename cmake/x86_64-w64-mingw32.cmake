# Toolchain for a Windows x64 build with MinGW-w64, the posix-threads
# variant (std::thread): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
# Add -DBUILD_SHARED_LIBS=ON for qvx.dll (with its import library and the
# static libqvx.a beside it). The programs carry the compiler's run-time
# libraries (-static), so they need no DLL but qvx.dll. Tests run under
# wine where it is installed (CMAKE_CROSSCOMPILING_EMULATOR); GoogleTest is
# built from source with this tool chain.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(QVX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, built inside the build")

# One wine prefix per build directory (the first start creates it), no
# debug channels, no debugger started on a crash (a death test's crash is
# expected; the exit code tells). No search path: the build puts qvx.dll
# beside every program that links it (qvx_dll_beside), as an installation
# does.
find_program(QVX_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(QVX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wine
      WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d ${QVX_WINE})
endif()
