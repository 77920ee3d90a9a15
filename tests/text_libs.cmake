# The nation library of the tests of pictures, memo lines and multi-byte text
# (tests/libs/nation_text.cpp), built beside libzulerunt.so as NATTEXT.DLL.
add_library(nattext MODULE ${CMAKE_CURRENT_LIST_DIR}/libs/nation_text.cpp)
target_link_libraries(nattext PRIVATE zulerunt)
set_target_properties(nattext PROPERTIES OUTPUT_NAME NATTEXT PREFIX "" SUFFIX ".DLL"
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                      CXX_VISIBILITY_PRESET hidden)
foreach(t test_picture test_memoline test_mbstring zuleno)
  if(TARGET ${t})
    add_dependencies(${t} nattext)
  endif()
endforeach()
foreach(t test_mbstring)
  if(TARGET ${t})
    target_compile_definitions(${t} PRIVATE ZU_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  endif()
endforeach()

# Pictures, memo lines and Shift JIS text through `zuleno -e`.
add_test(NAME text_cli
         COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/scripts/text_cli.py $<TARGET_FILE:zuleno>)
set_tests_properties(text_cli PROPERTIES TIMEOUT 120)
