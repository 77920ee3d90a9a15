# The encoder benchmark: EncodeBase64 of a 100 MB file beside coreutils' base64 -w 72 on the
# same file, in one run, and the byte-at-a-time transfer it replaces on a smaller part.
add_executable(bench_encoders ${CMAKE_CURRENT_LIST_DIR}/encoders_bench.cpp)
target_link_libraries(bench_encoders PRIVATE zulerunt)
