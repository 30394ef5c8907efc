add_executable(bench_forms ${CMAKE_CURRENT_LIST_DIR}/bench_forms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GuiBenchMain.cpp)
target_link_libraries(bench_forms PRIVATE varnel_forms benchmark::benchmark)
