# Replays the fuzz corpus and the reader's fixtures through the fuzz entry (without the
# sanitizers unless the build adds them), so that an input that once crashed stays tested.
add_unit_test(NAME tst_fuzz_corpus
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fuzz_corpus.cpp ${PROJECT_SOURCE_DIR}/fuzz/fuzz_xlsreader.cpp
  LIBS varnel_sheet)
target_compile_definitions(tst_fuzz_corpus PRIVATE
  VARNEL_FUZZ_CORPUS="${PROJECT_SOURCE_DIR}/fuzz/corpus/xls"
  VARNEL_READER_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
