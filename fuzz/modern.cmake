# The .xlsx, .ods and CSV readers, each a target over arbitrary bytes; the readers'
# sources are compiled in so that they carry the sanitizers and the coverage. The seed
# corpora in fuzz/corpus are replayed by tests/sheet/tst_fuzz_corpus without sanitizers.
# Run:  fuzz_xlsxreader ../fuzz/corpus/xlsx -max_total_time=600 -timeout=60 -rss_limit_mb=4096
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(FUZZ_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
find_package(ZLIB REQUIRED)
set(modern_reader_sources
    ${PROJECT_SOURCE_DIR}/src/sheet/WorkbookFile.cpp ${PROJECT_SOURCE_DIR}/src/sheet/Workbook.cpp
    ${PROJECT_SOURCE_DIR}/src/sheet/XlsWorkbook.cpp ${PROJECT_SOURCE_DIR}/src/sheet/CompoundFile.cpp
    ${PROJECT_SOURCE_DIR}/src/sheet/XlsxWorkbook.cpp ${PROJECT_SOURCE_DIR}/src/sheet/OdsWorkbook.cpp
    ${PROJECT_SOURCE_DIR}/src/sheet/CsvWorkbook.cpp ${PROJECT_SOURCE_DIR}/src/sheet/PackageXml.cpp
    ${PROJECT_SOURCE_DIR}/src/sheet/ZipPackage.cpp ${PROJECT_SOURCE_DIR}/src/sheet/SaxPart.cpp
    ${PROJECT_SOURCE_DIR}/src/sheet/Formula.cpp ${PROJECT_SOURCE_DIR}/src/sheet/FormulaParser.cpp
    ${PROJECT_SOURCE_DIR}/src/sheet/BiffFormula.cpp ${PROJECT_SOURCE_DIR}/src/sheet/BiffDecryption.cpp)
foreach(reader xlsx ods csv)
  add_executable(fuzz_${reader}reader ${CMAKE_CURRENT_LIST_DIR}/fuzz_${reader}reader.cpp ${modern_reader_sources})
  target_include_directories(fuzz_${reader}reader PRIVATE ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_LIST_DIR})
  target_compile_options(fuzz_${reader}reader PRIVATE ${VARNEL_FUZZ_FLAGS})
  target_compile_definitions(fuzz_${reader}reader PRIVATE VARNEL_FUZZ_ENTRY)
  target_link_options(fuzz_${reader}reader PRIVATE ${VARNEL_FUZZ_FLAGS})
  target_link_libraries(fuzz_${reader}reader PRIVATE Qt6::Core PkgConfig::FUZZ_LIBZIP PkgConfig::FUZZ_LIBXML2 ZLIB::ZLIB)
  set_target_properties(fuzz_${reader}reader PROPERTIES AUTOMOC OFF)
endforeach()
