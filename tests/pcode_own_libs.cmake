# The machine's own instructions (accepted only in trusted code) against the verifier,
# linked to the static build of the runtime, whose hidden verifier the test calls.
add_executable(test_pcode_own_internal ${CMAKE_CURRENT_LIST_DIR}/internal/pcode_own_internal.cpp)
target_include_directories(test_pcode_own_internal PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_pcode_own_internal PRIVATE zulerunt_static GTest::gtest_main)
gtest_discover_tests(test_pcode_own_internal DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 120)
