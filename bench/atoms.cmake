# The atom-table benchmark: lookups of existing names in the atom table beside
# std::unordered_map<std::string, int> lookups of the same names.
add_executable(bench_atoms ${CMAKE_CURRENT_LIST_DIR}/atoms_bench.cpp)
target_link_libraries(bench_atoms PRIVATE zulerunt)
