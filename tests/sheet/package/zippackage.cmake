# The package's members, read plainly and read ahead on another thread. The test writes
# its packages with libzip itself.
pkg_check_modules(VARNEL_TEST_LIBZIP REQUIRED IMPORTED_TARGET libzip)
add_unit_test(NAME tst_zippackage SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_zippackage.cpp
              LIBS varnel_sheet PkgConfig::VARNEL_TEST_LIBZIP)
