# Importing a 10,000-row workbook in the main window (offscreen, gauge included) beside the
# reader and one estimation pass alone, in one run.
add_executable(bench_import ${CMAKE_CURRENT_LIST_DIR}/bench_import.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GuiBenchMain.cpp)
target_include_directories(bench_import PRIVATE ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(bench_import PRIVATE varnel_forms benchmark::benchmark)
target_compile_definitions(bench_import
  PRIVATE VARNEL_BENCH_WORKBOOK="${PROJECT_SOURCE_DIR}/bench/sheet/cultivars10000.xls"
          VARNEL_BENCH_BUILD_DIR="${CMAKE_CURRENT_BINARY_DIR}"
          VARNEL_BENCH_MAKE_XLSX="${PROJECT_SOURCE_DIR}/bench/sheet/make_cultivars_xlsx.py")
