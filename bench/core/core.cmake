add_executable(bench_estimation ${CMAKE_CURRENT_LIST_DIR}/bench_estimation.cpp)
target_link_libraries(bench_estimation PRIVATE benchmark::benchmark varnel_core)
