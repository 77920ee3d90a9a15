# The macro benchmark: 100 000 distinct small expressions compiled and evaluated, against
# Lua 5.4 load() and calling the same expressions (lua5.4 on the PATH), in one run.
add_executable(bench_macro ${CMAKE_CURRENT_LIST_DIR}/macro_bench.cpp)
target_link_libraries(bench_macro PRIVATE zulerunt)
