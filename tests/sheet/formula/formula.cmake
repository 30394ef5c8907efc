add_unit_test(NAME tst_formula
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_formula.cpp
  LIBS varnel_sheet)
