# The table benchmark: 1 000 000 records appended through the database commands and every
# field of every record read back, beside SQLite's C API doing the same (a peer built with
# the system's compiler against the system's SQLite, when both are there).
add_executable(bench_dbf ${CMAKE_CURRENT_LIST_DIR}/dbf_bench.cpp)
target_link_libraries(bench_dbf PRIVATE zulerunt)
add_dependencies(bench_dbf zuledbf)
find_file(ZU_SQLITE_HEADER sqlite3.h PATHS /usr/include NO_DEFAULT_PATH)
if(ZU_SQLITE_HEADER)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bin/bench_dbf_sqlite_peer
                     COMMAND cc -O2 -o ${CMAKE_BINARY_DIR}/bin/bench_dbf_sqlite_peer
                             ${CMAKE_CURRENT_LIST_DIR}/dbf_sqlite_peer.c -lsqlite3
                     DEPENDS ${CMAKE_CURRENT_LIST_DIR}/dbf_sqlite_peer.c
                     COMMENT "SQLite peer of the table benchmark")
  add_custom_target(bench_dbf_peer ALL DEPENDS ${CMAKE_BINARY_DIR}/bin/bench_dbf_sqlite_peer)
endif()
