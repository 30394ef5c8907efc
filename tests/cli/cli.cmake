add_unit_test(NAME tst_cli
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cli.cpp
  LIBS varnel_cli)
target_compile_definitions(tst_cli PRIVATE VARNEL_ESTIMATE_PATH="$<TARGET_FILE:varnel-estimate>")
add_dependencies(tst_cli varnel-estimate)
