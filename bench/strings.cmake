# The string benchmark: a 1 MB string built by concatenation and StrTran over it, beside
# lua5.4 doing the same, in one run.
add_executable(bench_strings ${CMAKE_CURRENT_LIST_DIR}/strings_bench.cpp)
target_link_libraries(bench_strings PRIVATE zulerunt)
