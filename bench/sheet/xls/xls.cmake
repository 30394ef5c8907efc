# Reading a 10,000-row workbook (name + three numbers, written by LibreOffice) and a generated
# 65,536 x 30 one with our reader, through the import path, and, when the library is
# installed, with FreeXL side by side.
add_executable(bench_xlsreader ${CMAKE_CURRENT_LIST_DIR}/bench_xlsreader.cpp)
target_link_libraries(bench_xlsreader PRIVATE varnel_sheet benchmark::benchmark)
target_compile_definitions(bench_xlsreader
  PRIVATE VARNEL_BENCH_WORKBOOK="${PROJECT_SOURCE_DIR}/bench/sheet/cultivars10000.xls")
find_library(FREEXL_LIBRARY freexl)
find_path(FREEXL_INCLUDE_DIR freexl.h)
if(FREEXL_LIBRARY AND FREEXL_INCLUDE_DIR)
  target_compile_definitions(bench_xlsreader PRIVATE VARNEL_HAVE_FREEXL)
  target_include_directories(bench_xlsreader PRIVATE ${FREEXL_INCLUDE_DIR})
  target_link_libraries(bench_xlsreader PRIVATE ${FREEXL_LIBRARY})
else()
  message(STATUS "FreeXL not found: bench_xlsreader measures our reader only")
endif()
