add_unit_test(NAME tst_analysis SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_analysis.cpp LIBS varnel_stats)
