# The operator benchmark: _PAD, _PML and _PLS on LONGINT and on FLOAT pairs, as compiled
# code calls them, beside the same arithmetic on plain int32_t and double (the floor).
add_executable(bench_ops ${CMAKE_CURRENT_LIST_DIR}/ops_bench.cpp)
target_link_libraries(bench_ops PRIVATE zulerunt)
