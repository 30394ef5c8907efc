add_unit_test(NAME tst_import
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_import.cpp
  LIBS varnel_gui_test_base varnel_cli)
