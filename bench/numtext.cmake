# The number formatting benchmark: one million FLOATs through _Str (width 10, 2 decimals) and
# through StrFloat, beside snprintf("%10.2f") of the same doubles (the floor), in one run.
add_executable(bench_numtext ${CMAKE_CURRENT_LIST_DIR}/numtext_bench.cpp)
target_link_libraries(bench_numtext PRIVATE zulerunt)
