add_unit_test(NAME tst_workbookformats SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_workbookformats.cpp
              LIBS varnel_sheet)
