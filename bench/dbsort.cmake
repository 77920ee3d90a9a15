# The external sort benchmark: 10 000 000 records of 16 bytes on a 10-byte key beside GNU
# sort (LC_ALL=C, one thread) on the same bytes with the same memory, in one run.
add_executable(bench_dbsort ${CMAKE_CURRENT_LIST_DIR}/dbsort_bench.cpp)
target_link_libraries(bench_dbsort PRIVATE zulerunt)
