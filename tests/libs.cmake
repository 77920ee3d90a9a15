# Libraries and programs the tests need besides the test executables of tests/CMakeLists:
# the library of the language that the module tests load by name (installed beside
# libzulerunt.so under the name the runtime asks for), and the tests of the collector's
# internal hooks, linked to a static build of the runtime so that they reach the hidden
# interface.
add_library(zutestlb MODULE ${CMAKE_CURRENT_LIST_DIR}/libs/zutestlb.cpp)
target_link_libraries(zutestlb PRIVATE zulerunt)
set_target_properties(zutestlb PROPERTIES OUTPUT_NAME ZUTESTLB PREFIX "" SUFFIX ".DLL"
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
if(TARGET test_modules)
  add_dependencies(test_modules zutestlb)
endif()

file(GLOB ZU_STATIC_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*/*.cpp
                                              ${PROJECT_SOURCE_DIR}/src/*/*.S)
add_library(zulerunt_static STATIC EXCLUDE_FROM_ALL ${ZU_STATIC_SOURCES})
target_include_directories(zulerunt_static PUBLIC ${PROJECT_SOURCE_DIR}/include
                                                  ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(zulerunt_static PRIVATE ZU_BUILDING_RUNTIME=1)
target_link_libraries(zulerunt_static PUBLIC dl pthread)

add_executable(test_gc_internal ${CMAKE_CURRENT_LIST_DIR}/internal/gc_internal.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/helpers/gc_regcalls.S)
target_include_directories(test_gc_internal PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_gc_internal PRIVATE zulerunt_static GTest::gtest_main)
gtest_discover_tests(test_gc_internal DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 120)
