add_unit_test(NAME tst_cli_fieldlayouts
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cli_fieldlayouts.cpp
  LIBS Qt6::Core)
target_compile_definitions(tst_cli_fieldlayouts PRIVATE VARNEL_ESTIMATE_PATH="$<TARGET_FILE:varnel-estimate>")
add_dependencies(tst_cli_fieldlayouts varnel-estimate)
