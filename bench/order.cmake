# The order benchmark: an order created over 1 000 000 records, 100 000 random seeks and a
# full walk in order through KORVEL, beside SQLite's CREATE INDEX, indexed SELECT and an
# indexed walk over the same rows (a peer built with the system's compiler and SQLite).
add_executable(bench_order ${CMAKE_CURRENT_LIST_DIR}/order_bench.cpp)
target_link_libraries(bench_order PRIVATE zulerunt)
add_dependencies(bench_order zuledbf korvel)
if(ZU_SQLITE_HEADER)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bin/bench_order_sqlite_peer
                     COMMAND cc -O2 -o ${CMAKE_BINARY_DIR}/bin/bench_order_sqlite_peer
                             ${CMAKE_CURRENT_LIST_DIR}/order_sqlite_peer.c -lsqlite3
                     DEPENDS ${CMAKE_CURRENT_LIST_DIR}/order_sqlite_peer.c
                     COMMENT "SQLite peer of the order benchmark")
  add_custom_target(bench_order_peer ALL DEPENDS ${CMAKE_BINARY_DIR}/bin/bench_order_sqlite_peer)
endif()
