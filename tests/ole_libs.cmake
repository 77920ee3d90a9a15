# The compound-file reader and writer tested from inside (the reader's reasons, the
# directory's tree, a bounded fuzz), linked to the static build of the runtime; and the
# checks against Python's olefile through the small ole_tool program.
if(TARGET zulerunt_static)
  add_executable(test_ole_internal ${CMAKE_CURRENT_LIST_DIR}/internal/ole_internal.cpp)
  target_include_directories(test_ole_internal PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(test_ole_internal PRIVATE zulerunt_static GTest::gtest_main)
  gtest_discover_tests(test_ole_internal DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endif()

add_executable(ole_tool ${CMAKE_CURRENT_LIST_DIR}/ole/ole_tool.cpp)
target_link_libraries(ole_tool PRIVATE zulerunt)
# Debian's olefile belongs to the system's Python, which need not be the first on the path.
if(EXISTS /usr/bin/python3)
  set(ZU_OLE_PYTHON /usr/bin/python3)
else()
  set(ZU_OLE_PYTHON python3)
endif()
add_test(NAME ole_olefile
         COMMAND ${ZU_OLE_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/scripts/ole_check.py $<TARGET_FILE:ole_tool>)
set_tests_properties(ole_olefile PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
