# Shared strings kept by index: every sheet, a copied sheet, a formula's result over one.
find_package(ZLIB REQUIRED)
add_unit_test(NAME tst_xlsxsharedtexts SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_xlsxsharedtexts.cpp LIBS varnel_sheet ZLIB::ZLIB)
target_include_directories(tst_xlsxsharedtexts PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
