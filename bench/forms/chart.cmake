add_executable(bench_chart ${CMAKE_CURRENT_LIST_DIR}/bench_chart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GuiBenchMain.cpp)
target_link_libraries(bench_chart PRIVATE varnel_forms benchmark::benchmark)
