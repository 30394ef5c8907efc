# Reads the written files back through tests/report/read_back.py (openpyxl, zipfile, csv).
add_unit_test(NAME tst_gridwriter SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_gridwriter.cpp LIBS varnel_report)
