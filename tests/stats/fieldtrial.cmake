add_unit_test(NAME tst_fieldtrial SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fieldtrial.cpp LIBS varnel_stats)
