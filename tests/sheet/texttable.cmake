# The shared-string table's blocks, reserved ahead or grown as texts come.
add_unit_test(NAME tst_texttable
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_texttable.cpp
  LIBS varnel_sheet)
