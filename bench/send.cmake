# The message-send benchmark: Send with two arguments, as compiled code calls it, and
# CSend, beside a C++ virtual call through a table of function pointers (the floor).
add_executable(bench_send ${CMAKE_CURRENT_LIST_DIR}/send_bench.cpp)
target_link_libraries(bench_send PRIVATE zulerunt)
