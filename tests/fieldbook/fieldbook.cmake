add_unit_test(NAME tst_fieldbook SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fieldbook.cpp LIBS varnel_fieldbook)
