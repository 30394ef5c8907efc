add_unit_test(NAME tst_fieldbook_window GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fieldbook_window.cpp
  LIBS varnel_gui_test_base)
target_include_directories(tst_fieldbook_window PRIVATE ${PROJECT_SOURCE_DIR}/src/forms)
target_compile_definitions(tst_fieldbook_window PRIVATE VARNEL_EXAMPLES="${PROJECT_SOURCE_DIR}/examples")
