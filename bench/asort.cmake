# The sort benchmark: ASort of one million LONGINTs and of 100 000 strings beside lua5.4's
# table.sort of the same data and std::sort, in one run.
add_executable(bench_asort ${CMAKE_CURRENT_LIST_DIR}/asort_bench.cpp)
target_link_libraries(bench_asort PRIVATE zulerunt)
