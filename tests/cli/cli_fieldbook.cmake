add_unit_test(NAME tst_cli_fieldbook
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cli_fieldbook.cpp
  LIBS Qt6::Core varnel_sheet)
target_compile_definitions(tst_cli_fieldbook PRIVATE VARNEL_ESTIMATE_PATH="$<TARGET_FILE:varnel-estimate>"
  VARNEL_EXAMPLES="${PROJECT_SOURCE_DIR}/examples")
add_dependencies(tst_cli_fieldbook varnel-estimate)
