add_unit_test(NAME tst_anovasheet SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_anovasheet.cpp LIBS varnel_report varnel_sheet)
