add_library(varnel_gui_test_base STATIC ${CMAKE_CURRENT_LIST_DIR}/GuiTestBase.cpp ${CMAKE_CURRENT_LIST_DIR}/GuiTestBase.h)
target_link_libraries(varnel_gui_test_base PUBLIC varnel_forms Qt6::Test)

add_unit_test(NAME tst_rarbar SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_rarbar.cpp LIBS varnel_gui_test_base)
add_unit_test(NAME tst_mainwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindow.cpp LIBS varnel_gui_test_base)
