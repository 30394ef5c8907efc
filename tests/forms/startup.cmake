add_unit_test(NAME tst_startup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup.cpp
  LIBS varnel_gui_test_base)
target_compile_definitions(tst_startup PRIVATE VARNEL_PATH="$<TARGET_FILE:varnel>"
                                               PROJECT_VERSION_TEXT="${PROJECT_VERSION}")
add_dependencies(tst_startup varnel)
