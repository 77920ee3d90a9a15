# The fault-injection loops: start-up and a few operations with the N-th allocation made to
# fail, for every N up to the last allocation each of them makes. Linked to the static build
# of the runtime, whose hidden interface tells whether the failure was handed out.
add_executable(test_failalloc_internal ${CMAKE_CURRENT_LIST_DIR}/internal/failalloc_internal.cpp)
target_include_directories(test_failalloc_internal PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_failalloc_internal PRIVATE zulerunt_static GTest::gtest_main)
gtest_discover_tests(test_failalloc_internal DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 300 ENVIRONMENT
                     "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-settings/user;ZU_MACHINE_CONFIG_DIR=${CMAKE_BINARY_DIR}/test-settings/machine")
