# Test drivers of the database layer (not installed):
#  - MEMRDD.RDD, the in-memory table driver, and NOINIT.RDD, a library without RDDINIT,
#    beside libzulerunt.so, where the runtime looks for drivers first;
#  - the recording drivers ZULEDBF, _QUILLO, QUILLO, KORVEL and RECINH in a directory of
#    their own with a copy of libzulerunt.so and the chain test, so that the runtime the
#    test loads finds them there and not the real drivers of those names.
function(zu_test_driver target name dir)
  add_library(${target} MODULE ${ARGN})
  target_link_libraries(${target} PRIVATE zulerunt)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} PREFIX "" SUFFIX ".RDD"
                        LIBRARY_OUTPUT_DIRECTORY ${dir} C_VISIBILITY_PRESET hidden)
endfunction()

zu_test_driver(memrdd MEMRDD ${CMAKE_BINARY_DIR}/bin ${CMAKE_CURRENT_LIST_DIR}/drivers/memrdd.c)
zu_test_driver(noinitrdd NOINIT ${CMAKE_BINARY_DIR}/bin ${CMAKE_CURRENT_LIST_DIR}/drivers/noinit.c)
if(TARGET test_db)
  add_dependencies(test_db memrdd noinitrdd)
endif()

set(ZU_CHAIN_DIR ${CMAKE_BINARY_DIR}/rddchain)
set(ZU_CHAIN_TARGETS)
foreach(name ZULEDBF _QUILLO QUILLO KORVEL RECINH)
  string(TOLOWER "rec${name}" target)
  zu_test_driver(${target} ${name} ${ZU_CHAIN_DIR} ${CMAKE_CURRENT_LIST_DIR}/drivers/recrdd.c)
  target_compile_definitions(${target} PRIVATE RECRDD_NAME="${name}")
  if(name STREQUAL "RECINH")
    target_compile_definitions(${target} PRIVATE RECRDD_INHERIT=1)
  elseif(name STREQUAL "_QUILLO")
    target_compile_definitions(${target} PRIVATE RECRDD_NO_EXIT=1)
  endif()
  list(APPEND ZU_CHAIN_TARGETS ${target})
endforeach()
add_custom_command(OUTPUT ${ZU_CHAIN_DIR}/libzulerunt.so
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${ZU_CHAIN_DIR}
                   COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zulerunt> ${ZU_CHAIN_DIR}/libzulerunt.so
                   DEPENDS zulerunt)
add_custom_target(zuchainrt DEPENDS ${ZU_CHAIN_DIR}/libzulerunt.so)
add_executable(test_db_chain ${CMAKE_CURRENT_LIST_DIR}/db/chain_test.cpp)
target_link_libraries(test_db_chain PRIVATE zutesthelpers GTest::gtest_main)
set_target_properties(test_db_chain PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZU_CHAIN_DIR})
add_dependencies(test_db_chain zuchainrt ${ZU_CHAIN_TARGETS})
gtest_discover_tests(test_db_chain DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 120)

# The test host: the zuleno host with the functions of tests/dbhost/fn_memdb.cpp, beside
# libzulerunt.so and MEMRDD.RDD; the scripts tests/dbhost/NAME.zu run through it and are
# compared with NAME.out.
file(GLOB ZU_DBHOST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/zuleno/*.cpp)
add_executable(zuleno_dbtest ${ZU_DBHOST_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/dbhost/fn_memdb.cpp)
target_include_directories(zuleno_dbtest PRIVATE ${PROJECT_SOURCE_DIR}/tools/zuleno)
target_link_libraries(zuleno_dbtest PRIVATE zulerunt)
set_target_properties(zuleno_dbtest PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(zuleno_dbtest memrdd)
file(GLOB ZU_DBHOST_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/dbhost/*.zu)
foreach(script ${ZU_DBHOST_SCRIPTS})
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME dbhost_${name}
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/lang/run.sh $<TARGET_FILE:zuleno_dbtest> ${script})
  set_tests_properties(dbhost_${name} PROPERTIES TIMEOUT 60)
endforeach()
