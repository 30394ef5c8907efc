# Reading a 10,000-row workbook (name + three numbers, written by LibreOffice) and a generated
# 65,536 x 30 one with our reader, through the import path, and, when the library is
# installed, with FreeXL side by side.
add_executable(bench_xlsreader ${CMAKE_CURRENT_LIST_DIR}/bench_xlsreader.cpp)
target_link_libraries(bench_xlsreader PRIVATE varnel_sheet benchmark::benchmark)
target_compile_definitions(bench_xlsreader
  PRIVATE VARNEL_BENCH_WORKBOOK="${CMAKE_CURRENT_LIST_DIR}/cultivars10000.xls")
find_library(FREEXL_LIBRARY freexl)
find_path(FREEXL_INCLUDE_DIR freexl.h)
if(FREEXL_LIBRARY AND FREEXL_INCLUDE_DIR)
  target_compile_definitions(bench_xlsreader PRIVATE VARNEL_HAVE_FREEXL)
  target_include_directories(bench_xlsreader PRIVATE ${FREEXL_INCLUDE_DIR})
  target_link_libraries(bench_xlsreader PRIVATE ${FREEXL_LIBRARY})
else()
  message(STATUS "FreeXL not found: bench_xlsreader measures our reader only")
endif()

# Memory of the command-line and window imports of a sheet whose used block is 65,536 x 256
# because of one far note.
add_executable(bench_import_memory ${CMAKE_CURRENT_LIST_DIR}/bench_import_memory.cpp
  ${PROJECT_SOURCE_DIR}/bench/forms/GuiBenchMain.cpp)
target_link_libraries(bench_import_memory PRIVATE varnel_forms varnel_cli benchmark::benchmark)
target_compile_definitions(bench_import_memory PRIVATE
  VARNEL_BENCH_FAR_NOTE_WORKBOOK="${PROJECT_SOURCE_DIR}/tests/sheet/fixtures/writers/far_note_iv65536.xls")
