# Reading a 200,000 x 4 LibreOffice-written .xlsx beside orcus-xlsx and openpyxl
# (read-only), and the read's peak memory beside the grid's texts. The workbook is made in
# the build directory on the first run (make_cultivars_xlsx.py, needs LibreOffice).
add_executable(bench_modernreaders ${CMAKE_CURRENT_LIST_DIR}/bench_modernreaders.cpp)
target_link_libraries(bench_modernreaders PRIVATE varnel_sheet varnel_core benchmark::benchmark)
target_compile_definitions(bench_modernreaders PRIVATE VARNEL_BENCH_BUILD_DIR="${CMAKE_CURRENT_BINARY_DIR}"
                                                       VARNEL_BENCH_SOURCE_DIR="${PROJECT_SOURCE_DIR}/bench/sheet")
