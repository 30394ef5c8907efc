add_unit_test(NAME tst_variant
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_variant.cpp
  LIBS varnel_sheet)
