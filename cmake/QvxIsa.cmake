# qvx_isa_sources(<isa> files...): compile files for one instruction set and
# append them to QVX_ISA_SOURCES. Such files export only their kernel's
# entry point: everything they define or include has internal linkage, so
# no wider instruction can reach code that runs on other paths.
set(QVX_ISA_FLAGS_sse "")
set(QVX_ISA_FLAGS_sse2 "")
set(QVX_ISA_FLAGS_ssse3 "-mssse3")
set(QVX_ISA_FLAGS_avx "-mavx")
# The replay's reciprocal pass alone (gathers), reached through a check.
set(QVX_ISA_FLAGS_avx2 "-mavx2")
# The replay's sixteen-lane bulk, reached through a check likewise.
set(QVX_ISA_FLAGS_avx512 "-mavx512f;-mavx512bw;-mavx512vl")
# The portable files: standard C++ for any host; on 32-bit x86 their binary32
# and binary64 steps in SSE registers (x87 would round them with excess
# precision), so they need SSE2 there.
set(QVX_ISA_FLAGS_portable "")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # 32-bit: the base path runs on processors with SSE and without SSE2.
  set(QVX_ISA_FLAGS_sse "-msse;-mno-sse2")
  set(QVX_ISA_FLAGS_sse2 "-msse2")
  set(QVX_ISA_FLAGS_portable "-msse2;-mfpmath=sse")
  # Scalar code of a kernel must round under MXCSR and keep NaN payloads:
  # x87 arithmetic (the 32-bit default) rounds by its own control word, with
  # excess precision, and quiets signalling NaNs as it loads them.
  foreach(isa sse sse2 ssse3 avx avx2 avx512)
    list(APPEND QVX_ISA_FLAGS_${isa} -mfpmath=sse)
  endforeach()
endif()
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # clang's -frounding-math makes every function strict, and in a strict
  # function it follows each inline-asm statement with FWAIT, in the hot
  # loops too. The kernels' arithmetic is explicit (asm and intrinsics,
  # contraction off, no constants to fold) and the models check it under
  # every rounding mode, so they do without.
  foreach(isa sse sse2 ssse3 avx avx2 avx512)
    list(APPEND QVX_ISA_FLAGS_${isa} -fno-rounding-math)
  endforeach()
endif()

# Lists of files with their instruction sets hold isa=file entries: the
# global property QVX_ISA_FILE_LIST (each kernel file, for the object check,
# tests/isa_objects.sh, and for qvxinfo's report of how the library was
# built) and QVX_TEST_ISA_SOURCES (cmake/QvxTestDeps.cmake). qvx_isa_entry
# reads one.
set(QVX_ISA_SOURCES "")
function(qvx_isa_sources isa)
  foreach(file ${ARGN})
    set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS "${QVX_ISA_FLAGS_${isa}}")
    set_property(GLOBAL APPEND PROPERTY QVX_ISA_FILE_LIST "${isa}=${file}")
  endforeach()
  set(QVX_ISA_SOURCES ${QVX_ISA_SOURCES} ${ARGN} PARENT_SCOPE)
endfunction()

# qvx_isa_entry(<entry> <isa-var> <file-var>): the two halves of isa=file.
function(qvx_isa_entry entry isa_var file_var)
  string(FIND "${entry}" "=" at)
  string(SUBSTRING "${entry}" 0 ${at} isa)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${entry}" ${at} -1 file)
  set(${isa_var} ${isa} PARENT_SCOPE)
  set(${file_var} ${file} PARENT_SCOPE)
endfunction()
