# The dynamic-memory benchmark: small-string allocation beside glibc malloc + memset of the
# same sizes, and collection time per MB of live data beside memcpy of that MB.
add_executable(bench_gc ${CMAKE_CURRENT_LIST_DIR}/gc_bench.cpp)
target_link_libraries(bench_gc PRIVATE zulerunt)
