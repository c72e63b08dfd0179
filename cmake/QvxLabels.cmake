# CTest labels, which the stages select by (ctest -L, -LE): emulated (runs
# under qemu-user), consumer (installs qvx or builds it once more), slow
# (the long runs the clang stage leaves to the GCC one), threads (starts
# threads of its own: what the TSan stage runs), native (everything not
# emulated). Each directory that adds tests labels its own (a test's
# properties are its directory's) and calls qvx_label_native last.
function(qvx_label label)
  set_property(TEST ${ARGN} APPEND PROPERTY LABELS ${label})
endfunction()
function(qvx_label_native)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t ${tests})
    get_test_property(${t} LABELS labels)
    if(NOT "emulated" IN_LIST labels)
      qvx_label(native ${t})
    endif()
  endforeach()
endfunction()
