# The package's members, read plainly, read ahead on another thread, and inflated by
# either inflater. The test writes its packages with libzip itself, or lays them out over
# zlib's deflate.
pkg_check_modules(VARNEL_TEST_LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(ZLIB REQUIRED)
add_unit_test(NAME tst_zippackage SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_zippackage.cpp
              LIBS varnel_sheet PkgConfig::VARNEL_TEST_LIBZIP ZLIB::ZLIB)
target_include_directories(tst_zippackage PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
