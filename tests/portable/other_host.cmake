# The suite of a host that is not x86 (tests/CMakeLists.txt includes this
# instead of the x86 suites): what it runs the same as x86 hardware, the
# golden digests and the demo's output.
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
