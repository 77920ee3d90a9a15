# The file benchmark: FWrite and FRead of a 100 MB file in 64 KB blocks, beside dd with the
# same block size on the same file, in one run.
add_executable(bench_files ${CMAKE_CURRENT_LIST_DIR}/files_bench.cpp)
target_link_libraries(bench_files PRIVATE zulerunt)
