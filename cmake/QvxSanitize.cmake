# QVX_SANITIZE=<list>: build every target with these sanitizers, for
# example "address,undefined" or "thread". Undefined-behaviour findings
# abort (no recovery), misaligned accesses included, so a test fails on the
# first one.
#
# QVX_FUZZ (clang with libFuzzer): every target gets the fuzzer's coverage
# instrumentation and, unless told otherwise, the address and
# undefined-behaviour checks; tests/fuzz then builds fuzzers.
option(QVX_FUZZ "Build the fuzz targets as fuzzers (clang with libFuzzer)" OFF)
set(QVX_SANITIZE "" CACHE STRING "Sanitizers for every target (address,undefined / thread)")
if(QVX_FUZZ AND NOT QVX_SANITIZE)
  set(QVX_SANITIZE address,undefined)
endif()
# Static linking, for programs that must start on emulated processors;
# sanitized builds cannot link statically (and skip the emulated runs).
set(QVX_STATIC_LINK -static)
if(QVX_SANITIZE)
  set(QVX_STATIC_LINK "")
  add_compile_options(-fsanitize=${QVX_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QVX_SANITIZE})
  if(QVX_SANITIZE MATCHES "undefined")
    add_compile_options(-fsanitize=alignment -fno-sanitize-recover=all)
  endif()
endif()
if(QVX_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
