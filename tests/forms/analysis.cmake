add_unit_test(NAME tst_analysis_window GUI
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_analysis_window.cpp
  LIBS varnel_gui_test_base)
target_include_directories(tst_analysis_window PRIVATE ${PROJECT_SOURCE_DIR}/src/forms)
