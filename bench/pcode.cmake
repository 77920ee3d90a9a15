# The p-code benchmark: a run-time block {|x| x * 2 + 1} evaluated one million times,
# against the same function in the Lua 5.4 interpreter (lua5.4 on the PATH), in one run.
add_executable(bench_pcode ${CMAKE_CURRENT_LIST_DIR}/pcode_bench.cpp)
target_link_libraries(bench_pcode PRIVATE zulerunt)
