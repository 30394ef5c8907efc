# The number texts both package readers take from their XML.
add_unit_test(NAME tst_packagexml SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_packagexml.cpp LIBS varnel_sheet)
