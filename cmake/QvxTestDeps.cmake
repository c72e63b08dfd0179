# What the test code needs beyond GoogleTest (found in QvxFrameworks.cmake):
# in 32-bit builds, the instruction sets of test code.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # Test code runs wherever the base path does (SSE without SSE2), and its
  # float arithmetic must round like the kernels': SSE scalars, not x87.
  add_compile_options(-msse -mfpmath=sse)
  # The models of the SSE2 kernels do double arithmetic, which needs SSE2 to
  # round like them; they run only where SSE2 is present. Only the model
  # file: test framework and standard-library code in a file built for SSE2
  # would be too, and the linker may keep that copy for code that runs
  # without SSE2 (tests/isa_objects.sh checks). Tests do their double
  # arithmetic through the model. (Source properties hold per directory:
  # tests/fuzz sets its own.)
  set_source_files_properties(models/f64_int_model.cpp PROPERTIES COMPILE_OPTIONS -msse2)
endif()
