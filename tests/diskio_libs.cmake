# The page cache's read counter lives in the hidden platform layer: its test links the
# static build of the runtime that tests/libs.cmake makes.
add_executable(test_diskio_internal ${CMAKE_CURRENT_LIST_DIR}/internal/diskio_internal.cpp)
target_include_directories(test_diskio_internal PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_diskio_internal PRIVATE zulerunt_static GTest::gtest_main)
gtest_discover_tests(test_diskio_internal DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 120)
