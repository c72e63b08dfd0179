# What the test code needs beyond GoogleTest (found in QvxFrameworks.cmake):
# its instruction sets. QVX_TEST_ISA is the set of test code at large;
# QVX_TEST_ISA_SOURCES names the model files built for a wider one, as
# isa=file relative to tests/ (the encoding of cmake/QvxIsa.cmake). The object check (tests/isa_objects.sh)
# holds each test object to its set.
set(QVX_TEST_ISA base)
# The processor's 256-bit reciprocal (x86 only; elsewhere the file is plain C++).
set(QVX_TEST_ISA_SOURCES "")
if(QVX_HOST_X86)
  set(QVX_TEST_ISA_SOURCES avx=models/rcp_avx.cpp)
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # Test code runs wherever the base path does (SSE without SSE2), and its
  # float arithmetic must round like the kernels': SSE scalars, not x87.
  add_compile_options(-msse -mfpmath=sse)
  set(QVX_TEST_ISA sse)
  # The models of the SSE2 kernels do double arithmetic, which needs SSE2 to
  # round like them; they run only where SSE2 is present. Only the model
  # file: test framework and standard-library code in a file built for SSE2
  # would be too, and the linker may keep that copy for code that runs
  # without SSE2 (tests/isa_objects.sh checks). Tests do their double
  # arithmetic through the model.
  list(APPEND QVX_TEST_ISA_SOURCES sse2=models/f64_int_model.cpp)
endif()

# Gives the files of QVX_TEST_ISA_SOURCES their sets in the calling
# directory (source properties hold per directory); tests_dir is tests/.
function(qvx_test_isa_sources tests_dir)
  foreach(entry ${QVX_TEST_ISA_SOURCES})
    qvx_isa_entry("${entry}" isa file)
    set_source_files_properties(${tests_dir}/${file} PROPERTIES COMPILE_OPTIONS -m${isa})
  endforeach()
endfunction()
