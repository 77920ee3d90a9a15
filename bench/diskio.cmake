# The page cache benchmark: random page reads through PageRead beside pread of the same
# pages, the hit path and the miss path apart, in one run.
add_executable(bench_diskio ${CMAKE_CURRENT_LIST_DIR}/diskio_bench.cpp)
target_link_libraries(bench_diskio PRIVATE zulerunt)
