# The table file format is tested on its own, without the driver around it.
target_link_libraries(test_dbf_format PRIVATE zuledbf_format)
