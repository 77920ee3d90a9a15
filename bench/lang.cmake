# The language benchmark: the same small programs run by zuleno and by Lua 5.4 (lua5.4 on
# the PATH), one after the other in one run, each timed as a whole process.
add_executable(bench_lang ${CMAKE_CURRENT_LIST_DIR}/lang_bench.cpp)
add_dependencies(bench_lang zuleno)
target_compile_definitions(bench_lang PRIVATE ZULENO_PATH="$<TARGET_FILE:zuleno>")
