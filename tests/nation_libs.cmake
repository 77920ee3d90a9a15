# Nation libraries that the nation tests switch to with SetNatDLL (tests/libs/nation_test.cpp
# in four forms), built beside libzulerunt.so, and the default nation library, which the
# tests expect to find there too.
set(ZU_NATION_TEST_LIBS
    "NATGOOD\;NONE"
    "NATREFUS\;NATTEST_REFUSE"
    "NATNOINI\;NATTEST_NO_INIT"
    "NATNOEXT\;NATTEST_NO_EXIT")
foreach(entry ${ZU_NATION_TEST_LIBS})
  list(GET entry 0 libname)
  list(GET entry 1 define)
  string(TOLOWER ${libname} target)
  add_library(${target} MODULE ${CMAKE_CURRENT_LIST_DIR}/libs/nation_test.cpp)
  target_link_libraries(${target} PRIVATE zulerunt)
  if(NOT define STREQUAL "NONE")
    target_compile_definitions(${target} PRIVATE ${define}=1)
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${libname} PREFIX "" SUFFIX ".DLL"
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                        CXX_VISIBILITY_PRESET hidden)
  if(TARGET test_nation)
    add_dependencies(test_nation ${target})
  endif()
endforeach()
if(TARGET test_nation)
  # The test runs tests/scripts/nation_tables.py from the source tree.
  target_compile_definitions(test_nation PRIVATE ZU_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(TARGET zulenatn)
    add_dependencies(test_nation zulenatn)
  endif()
endif()

# A run of the host from a copy of the runtime's directory without ZULENATN.DLL: the
# runtime starts on its built-in table and the texts are empty.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME nation_without_library
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/scripts/nation_nolib.py
                   $<TARGET_FILE:zuleno> $<TARGET_FILE:zulerunt>)
  set_tests_properties(nation_without_library PROPERTIES TIMEOUT 60)
endif()
