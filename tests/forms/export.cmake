# Reads the exported files back through tests/report/read_back.py (openpyxl, zipfile, csv).
add_unit_test(NAME tst_export SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_export.cpp LIBS varnel_gui_test_base)
