# When the .xlsx reader computes formulas: the workbook's marks, on packages built in the test.
add_unit_test(NAME tst_xlsxformulas SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_xlsxformulas.cpp LIBS varnel_sheet ZLIB::ZLIB)
target_include_directories(tst_xlsxformulas PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
