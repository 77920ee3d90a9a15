# The picture benchmark: Transform of one million FLOATs through "@E 999,999.99" beside
# lua5.4 formatting the same numbers with string.format("%10.2f") and a thousands
# separator routine, in one run.
add_executable(bench_picture ${CMAKE_CURRENT_LIST_DIR}/picture_bench.cpp)
target_link_libraries(bench_picture PRIVATE zulerunt)
