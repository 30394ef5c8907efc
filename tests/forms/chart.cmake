# The chart window, built from its own sources so that it does not wait for the
# rest of the forms library.
find_package(Qt6 6.4 REQUIRED COMPONENTS Svg)
add_unit_test(NAME tst_chart GUI
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tst_chart.cpp
    ${PROJECT_SOURCE_DIR}/src/forms/Unit2.cpp
    ${PROJECT_SOURCE_DIR}/src/forms/BarChart.cpp
    ${PROJECT_SOURCE_DIR}/src/forms/Dialogs.cpp
  LIBS varnel_core Qt6::Widgets Qt6::Charts Qt6::Svg)
target_include_directories(tst_chart PRIVATE ${PROJECT_SOURCE_DIR}/src/forms)

# Not a test: shows the chart window over a made-up grid, for screenshots.
add_executable(chart_preview EXCLUDE_FROM_ALL
  ${CMAKE_CURRENT_SOURCE_DIR}/chart_preview.cpp
  ${PROJECT_SOURCE_DIR}/src/forms/Unit2.cpp
  ${PROJECT_SOURCE_DIR}/src/forms/BarChart.cpp
  ${PROJECT_SOURCE_DIR}/src/forms/Dialogs.cpp)
target_link_libraries(chart_preview PRIVATE varnel_core Qt6::Widgets Qt6::Charts Qt6::Svg)
target_include_directories(chart_preview PRIVATE ${PROJECT_SOURCE_DIR}/src/forms)
