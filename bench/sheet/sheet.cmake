# Memory of the command-line and window imports of a sheet whose used block is 65,536 x 256
# because of one far note.
add_executable(bench_import_memory ${CMAKE_CURRENT_LIST_DIR}/bench_import_memory.cpp
  ${PROJECT_SOURCE_DIR}/bench/forms/GuiBenchMain.cpp)
target_include_directories(bench_import_memory PRIVATE ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(bench_import_memory PRIVATE varnel_forms varnel_cli benchmark::benchmark)
target_compile_definitions(bench_import_memory PRIVATE
  VARNEL_BENCH_FAR_NOTE_WORKBOOK="${PROJECT_SOURCE_DIR}/tests/sheet/fixtures/writers/far_note_iv65536.xls")
