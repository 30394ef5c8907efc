# The worksheet scanner beside libxml2, through the differential fuzz target's own body.
find_package(ZLIB REQUIRED)
add_unit_test(NAME tst_sheetdatascanner
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sheetdatascanner.cpp ${PROJECT_SOURCE_DIR}/fuzz/sheet/package/fuzz_sheetdata.cpp
  LIBS varnel_sheet ZLIB::ZLIB)
target_include_directories(tst_sheetdatascanner PRIVATE ${PROJECT_SOURCE_DIR}/fuzz ${PROJECT_SOURCE_DIR}/src)
