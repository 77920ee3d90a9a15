# The window layer's surfaces are hidden: its tests link the static build of the runtime
# that tests/libs.cmake makes, with the display mirror when Xlib was found.
if(ZU_X11_FOUND)
  target_compile_definitions(zulerunt_static PRIVATE ZU_HAVE_X11=1)
  target_link_libraries(zulerunt_static PUBLIC ${ZU_X11_LIBRARY})
endif()
add_executable(test_windows_internal ${CMAKE_CURRENT_LIST_DIR}/internal/windows_internal.cpp)
target_include_directories(test_windows_internal PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_windows_internal PRIVATE zulerunt_static GTest::gtest_main)
gtest_discover_tests(test_windows_internal DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 120)

# The host's --dialog session, in a terminal driven through tmux.
add_test(NAME host_dialog COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/host/dialog.sh $<TARGET_FILE:zuleno>)
set_tests_properties(host_dialog PROPERTIES TIMEOUT 60)
