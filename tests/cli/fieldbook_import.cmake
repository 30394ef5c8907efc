add_unit_test(NAME tst_fieldbook_import
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fieldbook_import.cpp
  LIBS varnel_cli)
target_compile_definitions(tst_fieldbook_import PRIVATE VARNEL_EXAMPLES="${PROJECT_SOURCE_DIR}/examples")
