# Numbers formatted as dates or times: the format codes, and the mark each reader sets, asked
# of the block the import takes. The packages of the styles cases are laid out with the fuzz
# targets' zip writer.
find_package(ZLIB REQUIRED)
add_unit_test(NAME tst_dateortime SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dateortime.cpp
              LIBS varnel_sheet ZLIB::ZLIB)
target_include_directories(tst_dateortime PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
