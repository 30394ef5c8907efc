# Replays the fuzz corpora and the reader's fixtures through the fuzz targets' own bodies
# (without the sanitizers unless the build adds them), so that an input that once crashed
# stays tested.
find_package(ZLIB REQUIRED)
add_unit_test(NAME tst_fuzz_corpus
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fuzz_corpus.cpp ${PROJECT_SOURCE_DIR}/fuzz/sheet/fuzz_xlsreader.cpp
          ${PROJECT_SOURCE_DIR}/fuzz/sheet/package/fuzz_xlsxreader.cpp ${PROJECT_SOURCE_DIR}/fuzz/sheet/package/fuzz_odsreader.cpp
          ${PROJECT_SOURCE_DIR}/fuzz/sheet/package/fuzz_sheetdata.cpp ${PROJECT_SOURCE_DIR}/fuzz/sheet/package/fuzz_zipmember.cpp
          ${PROJECT_SOURCE_DIR}/fuzz/sheet/csv/fuzz_csvreader.cpp ${PROJECT_SOURCE_DIR}/fuzz/sheet/formula/fuzz_formula.cpp
  LIBS varnel_fieldbook varnel_sheet ZLIB::ZLIB)
target_include_directories(tst_fuzz_corpus PRIVATE ${PROJECT_SOURCE_DIR}/fuzz ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(tst_fuzz_corpus PRIVATE
  VARNEL_FUZZ_CORPUS="${PROJECT_SOURCE_DIR}/fuzz/corpus"
  VARNEL_READER_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
