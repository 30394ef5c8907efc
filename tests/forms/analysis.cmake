# The detailed analysis window, built from its own sources.
add_unit_test(NAME tst_analysis_window GUI
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tst_analysis_window.cpp
    ${PROJECT_SOURCE_DIR}/src/forms/Unit4.cpp
  LIBS varnel_core Qt6::Widgets Qt6::Charts)
target_include_directories(tst_analysis_window PRIVATE ${PROJECT_SOURCE_DIR}/src/forms)
