# The chart window, built from its own sources so that it does not wait for the
# rest of the forms library.
add_unit_test(NAME tst_chart GUI
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tst_chart.cpp
    ${PROJECT_SOURCE_DIR}/src/forms/Unit2.cpp
    ${PROJECT_SOURCE_DIR}/src/forms/BarChart.cpp
    ${PROJECT_SOURCE_DIR}/src/forms/Dialogs.cpp
  LIBS varnel_core Qt6::Widgets Qt6::Charts)
target_include_directories(tst_chart PRIVATE ${PROJECT_SOURCE_DIR}/src/forms)
