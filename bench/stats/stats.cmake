add_executable(bench_fieldtrial ${CMAKE_CURRENT_LIST_DIR}/bench_fieldtrial.cpp)
target_link_libraries(bench_fieldtrial PRIVATE benchmark::benchmark varnel_stats)
