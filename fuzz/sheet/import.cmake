# The workbook import over arbitrary bytes: the readers, the spreadsheet stand-in, the
# variant block and the fill into a cell store. Their sources are compiled into the target
# itself so that they carry the sanitizers and the coverage instrumentation; a reader that
# brings a library of its own needs it added here.
# Run:  mkdir corpus && cp fuzz/corpus/xls/* tests/sheet/fixtures/*.xls corpus/
#       fuzz_xlsreader corpus -max_total_time=600 -timeout=60 -rss_limit_mb=2048
file(GLOB_RECURSE fuzz_import_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/sheet/*.cpp
     ${PROJECT_SOURCE_DIR}/src/core/*.cpp ${PROJECT_SOURCE_DIR}/src/fieldbook/FieldBook.cpp
     ${PROJECT_SOURCE_DIR}/src/stats/FieldTrial.cpp)
varnel_add_fuzzer(fuzz_xlsreader SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_xlsreader.cpp ${fuzz_import_sources}
  LIBS PkgConfig::FUZZ_LIBZIP PkgConfig::FUZZ_LIBISAL PkgConfig::FUZZ_LIBXML2 ZLIB::ZLIB)
