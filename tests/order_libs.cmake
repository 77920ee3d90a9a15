# The order drivers through the host: random changes checked against a model in Python
# (deep trees forced with ZU_IDX_FANOUT), damaged index files, a process killed in the
# middle of key updates, two processes changing one table and its orders.
if(NOT ZU_SYSTEM_PYTHON)
  find_package(Python3 COMPONENTS Interpreter)
  set(ZU_SYSTEM_PYTHON ${Python3_EXECUTABLE})
endif()
foreach(run "KORVEL;1200;4" "KORVEL;1000;0" "QUILLO;1000;4")
  list(GET run 0 drv)
  list(GET run 1 ops)
  list(GET run 2 fan)
  add_test(NAME order_model_${drv}_${fan}
           COMMAND ${ZU_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/scripts/order_model.py
                   $<TARGET_FILE:zuleno> ${drv} ${ops} ${fan})
  set_tests_properties(order_model_${drv}_${fan} PROPERTIES TIMEOUT 300)
endforeach()
# The same with the table's records read straight from the file whenever a read does not
# follow the one before (the path of large tables walked in the order of an index).
add_test(NAME order_model_KORVEL_direct
         COMMAND ${ZU_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/scripts/order_model.py
                 $<TARGET_FILE:zuleno> KORVEL 800 4)
set_tests_properties(order_model_KORVEL_direct PROPERTIES TIMEOUT 300 ENVIRONMENT ZU_DBF_DIRECT_READS=1)
add_test(NAME order_files
         COMMAND ${ZU_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/scripts/order_files.py $<TARGET_FILE:zuleno>)
set_tests_properties(order_files PROPERTIES TIMEOUT 600)
# The index engine on its own (tests/test_zuidx.cpp).
target_link_libraries(test_zuidx PRIVATE zuidx)
# The QUILLO chain: .FPT memos both ways with python3-dbf (system Python), bags of tags.
if(EXISTS /usr/bin/python3)
  add_test(NAME order_quillo
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/scripts/order_quillo.py $<TARGET_FILE:zuleno>)
  set_tests_properties(order_quillo PROPERTIES TIMEOUT 120)
endif()
