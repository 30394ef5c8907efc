add_unit_test(NAME tst_fittedanalysis SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fittedanalysis.cpp LIBS varnel_stats)
