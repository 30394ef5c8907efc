add_unit_test(NAME tst_xlsreader SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_xlsreader.cpp ${CMAKE_CURRENT_LIST_DIR}/XlsBuilder.h
              LIBS varnel_sheet)
