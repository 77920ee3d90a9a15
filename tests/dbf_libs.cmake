# The table file format is tested on its own, without the driver around it.
target_link_libraries(test_dbf_format PRIVATE zuledbf_format)

# Tables exchanged with the DBF software of Debian (python3-dbf, python3-dbfread, dbview,
# shapelib), which lives with the system's Python.
if(EXISTS /usr/bin/python3)
  set(ZU_SYSTEM_PYTHON /usr/bin/python3)
else()
  find_package(Python3 COMPONENTS Interpreter)
  set(ZU_SYSTEM_PYTHON ${Python3_EXECUTABLE})
endif()
add_test(NAME dbf_interop
         COMMAND ${ZU_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/scripts/dbf_interop.py $<TARGET_FILE:zuleno>)
set_tests_properties(dbf_interop PROPERTIES TIMEOUT 120)
add_test(NAME dbf_shared
         COMMAND ${ZU_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/scripts/dbf_shared.py $<TARGET_FILE:zuleno>)
set_tests_properties(dbf_shared PROPERTIES TIMEOUT 300)
