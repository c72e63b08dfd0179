# The frameworks of the tests and benchmarks: the tests are built where
# GoogleTest is found, the benchmarks where Google Benchmark is, and one
# message names whatever is skipped. The library, the demo and qvxinfo need
# neither.
#
# GoogleTest comes from the parent project (targets GTest::gtest and
# GTest::gtest_main already defined), from QVX_GTEST_SOURCE_DIR (sources
# built inside this build, where the system has no library for the target)
# or from the system.
set(QVX_GTEST_SOURCE_DIR "" CACHE PATH "Build GoogleTest from these sources")
set(QVX_TESTS_ENABLED OFF)
set(QVX_BENCH_ENABLED OFF)
set(qvx_skipped "")

if(QVX_BUILD_TESTS OR QVX_FUZZ)
  if(TARGET GTest::gtest AND TARGET GTest::gtest_main)
    set(qvx_have_gtest ON)
  elseif(QVX_GTEST_SOURCE_DIR)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    # Static whatever qvx is: the tests are linked with it (-static on Windows).
    set(qvx_shared_libs ${BUILD_SHARED_LIBS})
    set(BUILD_SHARED_LIBS OFF)
    add_subdirectory(${QVX_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    set(BUILD_SHARED_LIBS ${qvx_shared_libs})
    if(NOT TARGET GTest::gtest)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
    set(qvx_have_gtest ON)
  else()
    find_package(GTest QUIET)
    set(qvx_have_gtest ${GTest_FOUND})
  endif()
  if(QVX_BUILD_TESTS)
    if(qvx_have_gtest)
      set(QVX_TESTS_ENABLED ON)
    else()
      list(APPEND qvx_skipped "the tests (GoogleTest not found: libgtest-dev)")
    endif()
  endif()
endif()

if(QVX_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    set(QVX_BENCH_ENABLED ON)
  else()
    list(APPEND qvx_skipped "the benchmarks (Google Benchmark not found: libbenchmark-dev)")
  endif()
endif()

if(qvx_skipped)
  list(JOIN qvx_skipped "; " qvx_skipped)
  message(STATUS "qvx: skipped ${qvx_skipped}. scripts/install-test-deps.sh installs them.")
endif()
