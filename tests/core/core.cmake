add_unit_test(NAME tst_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_core.cpp LIBS varnel_core)
