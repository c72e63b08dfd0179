# The suite of a host that is not x86 (tests/CMakeLists.txt includes this
# instead of the x86 suites): the suites that are not about x86, whose
# sources prove here what they prove there (the parts that need x86 skip,
# saying why), what this host answers for the x86-only calls, the golden
# digests and the demo's output.
add_executable(qvx_portable_host_test ${CMAKE_CURRENT_LIST_DIR}/host_test.cpp)
target_link_libraries(qvx_portable_host_test PRIVATE qvx_internal GTest::gtest_main)
target_compile_definitions(qvx_portable_host_test PRIVATE
  QVX_RECIPROCAL_DATA_DIR="${PROJECT_SOURCE_DIR}/data/reciprocals")
add_test(NAME portable_host_test COMMAND qvx_portable_host_test)
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/golden ${CMAKE_CURRENT_BINARY_DIR}/golden)
# The two lines the demo prints on the x86 hardware of the committed capture.
add_test(NAME demo_output COMMAND qvxdemo)
set_tests_properties(demo_output PROPERTIES PASS_REGULAR_EXPRESSION
  "^qvxiDiv\\(b, a\\) = 62\\.500000\n        a / b = 62\\.500000\n$")

qvx_test(qvx_status_string_test status_string_test.cpp)
add_executable(qvx_c_api_test c_api_test.c)
target_compile_options(qvx_c_api_test PRIVATE -pedantic -Werror)
target_link_libraries(qvx_c_api_test PRIVATE qvx qvx_fp_rules)
target_include_directories(qvx_c_api_test PRIVATE ${PROJECT_SOURCE_DIR})  # core/host_arch.h
add_test(NAME c_api_test COMMAND qvx_c_api_test)

# The double and integer kernels (here their portable forms) against their
# models; the further kernels (here their replays with the pair's
# reciprocal) against theirs.
qvx_test(qvx_div_f64_test div_f64_test.cpp models/f64_int_model.cpp)
qvx_test(qvx_div_s32_scaled_test div_s32_scaled_test.cpp models/f64_int_model.cpp)
qvx_test(qvx_div_scalar_rcp_test div_scalar_rcp_test.cpp models/scalar_rcp_model.cpp models/rcp_model.cpp)
qvx_test(qvx_div_complex_rcp_test div_complex_rcp_test.cpp)
qvx_test(qvx_div_complex_guarded_test div_complex_guarded_test.cpp)
target_link_libraries(qvx_div_complex_rcp_test PRIVATE qvx_complex_support)
target_link_libraries(qvx_div_complex_guarded_test PRIVATE qvx_complex_support)

# qvxDivVec and qvxiDiv, the pair's replay, against each path's kernel's model.
qvx_test(qvx_pair_models_test portable/pair_models_test.cpp models/rcp_model.cpp
  models/guarded_model.cpp models/wide_model.cpp models/rcp_avx.cpp)

add_subdirectory(replay)
add_subdirectory(cpp)
qvx_label_native()
