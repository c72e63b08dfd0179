# What the test code needs beyond GoogleTest (found in QvxFrameworks.cmake):
# in 32-bit builds, the instruction sets of test code.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # Test code runs wherever the base path does (SSE without SSE2), and its
  # float arithmetic must round like the kernels': SSE scalars, not x87.
  add_compile_options(-msse -mfpmath=sse)
  # Models and tests of the SSE2 kernels do double arithmetic, which needs
  # SSE2 to round like them; they run only where SSE2 is present. (Source
  # properties hold per directory: tests/fuzz sets its own.)
  set_source_files_properties(div_f64_test.cpp div_s32_scaled_test.cpp models/f64_int_model.cpp
    PROPERTIES COMPILE_OPTIONS -msse2)
endif()
