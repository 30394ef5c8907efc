# The workbook import over arbitrary bytes: the readers, the spreadsheet stand-in, the
# variant block and the fill into a cell store. Their sources are compiled into the target
# itself so that they carry the sanitizers and the coverage instrumentation; a reader that
# brings a library of its own needs it added here.
# Run:  mkdir corpus && cp fuzz/corpus/xls/* tests/sheet/fixtures/*.xls corpus/
#       fuzz_xlsreader corpus -max_total_time=600 -timeout=60 -rss_limit_mb=2048
file(GLOB_RECURSE fuzz_import_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/sheet/*.cpp
     ${PROJECT_SOURCE_DIR}/src/core/*.cpp ${PROJECT_SOURCE_DIR}/src/fieldbook/FieldBook.cpp
     ${PROJECT_SOURCE_DIR}/src/stats/FieldTrial.cpp)
add_executable(fuzz_xlsreader ${CMAKE_CURRENT_LIST_DIR}/fuzz_xlsreader.cpp ${fuzz_import_sources})
target_include_directories(fuzz_xlsreader PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/fuzz)
target_compile_definitions(fuzz_xlsreader PRIVATE VARNEL_FUZZ_ENTRY)
target_compile_options(fuzz_xlsreader PRIVATE ${VARNEL_FUZZ_FLAGS})
target_link_options(fuzz_xlsreader PRIVATE ${VARNEL_FUZZ_FLAGS})
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(FUZZ_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
find_package(ZLIB REQUIRED)
target_link_libraries(fuzz_xlsreader PRIVATE Qt6::Core PkgConfig::FUZZ_LIBZIP
                      PkgConfig::FUZZ_LIBXML2 ZLIB::ZLIB)
set_target_properties(fuzz_xlsreader PROPERTIES AUTOMOC OFF)
