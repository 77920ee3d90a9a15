# The settings store's readers for the database layer, reached through the static build of
# the runtime (their interface is internal).
add_executable(test_registry_internal ${CMAKE_CURRENT_LIST_DIR}/internal/registry_internal.cpp)
target_include_directories(test_registry_internal PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_registry_internal PRIVATE zulerunt_static GTest::gtest_main)
gtest_discover_tests(test_registry_internal DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 120)
