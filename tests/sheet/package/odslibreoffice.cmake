add_unit_test(NAME tst_odslibreoffice SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_odslibreoffice.cpp
              LIBS varnel_sheet)
