# Reads the written files back through tests/report/read_back.py (openpyxl, zipfile, csv).
find_package(ZLIB REQUIRED)
add_unit_test(NAME tst_gridwriter SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_gridwriter.cpp LIBS varnel_report ZLIB::ZLIB)
target_include_directories(tst_gridwriter PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
