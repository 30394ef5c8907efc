find_package(ZLIB REQUIRED)
add_unit_test(NAME tst_odscontent SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_odscontent.cpp LIBS varnel_sheet ZLIB::ZLIB)
target_include_directories(tst_odscontent PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
