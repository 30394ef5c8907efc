find_package(ZLIB REQUIRED)
add_unit_test(NAME tst_fuzzcorpus
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fuzzcorpus.cpp ${PROJECT_SOURCE_DIR}/fuzz/fuzz_xlsxreader.cpp
          ${PROJECT_SOURCE_DIR}/fuzz/fuzz_odsreader.cpp ${PROJECT_SOURCE_DIR}/fuzz/fuzz_csvreader.cpp
  LIBS varnel_sheet ZLIB::ZLIB)
target_include_directories(tst_fuzzcorpus PRIVATE ${PROJECT_SOURCE_DIR}/fuzz ${PROJECT_SOURCE_DIR}/src)
