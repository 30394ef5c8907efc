# The .xlsx and .ods readers (package/) and the CSV reader (csv/), each a target over arbitrary bytes; the readers'
# sources are compiled in so that they carry the sanitizers and the coverage. The seed
# corpora in fuzz/corpus are replayed by tests/sheet/tst_fuzz_corpus without sanitizers.
# Run:  fuzz_xlsxreader ../fuzz/corpus/xlsx -max_total_time=600 -timeout=60 -rss_limit_mb=4096
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(FUZZ_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(FUZZ_LIBISAL REQUIRED IMPORTED_TARGET libisal)
find_package(ZLIB REQUIRED)
set(sheet_dir ${PROJECT_SOURCE_DIR}/src/sheet)
set(modern_reader_sources
    ${sheet_dir}/WorkbookFile.cpp ${sheet_dir}/Workbook.cpp ${sheet_dir}/TextTable.cpp
    ${sheet_dir}/FileBytes.cpp ${sheet_dir}/ReadLimits.cpp
    ${sheet_dir}/xls/XlsWorkbook.cpp ${sheet_dir}/xls/CompoundFile.cpp
    ${sheet_dir}/xls/BiffFormula.cpp ${sheet_dir}/xls/BiffDecryption.cpp
    ${sheet_dir}/package/XlsxWorkbook.cpp ${sheet_dir}/package/OdsWorkbook.cpp
    ${sheet_dir}/package/PackageXml.cpp ${sheet_dir}/package/ZipPackage.cpp ${sheet_dir}/package/SaxPart.cpp
    ${sheet_dir}/package/SheetDataScanner.cpp
    ${sheet_dir}/csv/CsvWorkbook.cpp
    ${sheet_dir}/formula/Formula.cpp ${sheet_dir}/formula/FormulaParser.cpp
    # the field-book pass over the first worksheet
    ${sheet_dir}/Variant.cpp ${PROJECT_SOURCE_DIR}/src/core/NumberText.cpp
    ${PROJECT_SOURCE_DIR}/src/fieldbook/FieldBook.cpp ${PROJECT_SOURCE_DIR}/src/stats/FieldTrial.cpp)
set(harness_of_xlsx ${CMAKE_CURRENT_LIST_DIR}/package/fuzz_xlsxreader.cpp)
set(harness_of_ods ${CMAKE_CURRENT_LIST_DIR}/package/fuzz_odsreader.cpp)
set(harness_of_csv ${CMAKE_CURRENT_LIST_DIR}/csv/fuzz_csvreader.cpp)
foreach(reader xlsx ods csv)
  add_executable(fuzz_${reader}reader ${harness_of_${reader}} ${modern_reader_sources})
  target_include_directories(fuzz_${reader}reader PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/fuzz)
  target_compile_options(fuzz_${reader}reader PRIVATE ${VARNEL_FUZZ_FLAGS})
  target_compile_definitions(fuzz_${reader}reader PRIVATE VARNEL_FUZZ_ENTRY)
  target_link_options(fuzz_${reader}reader PRIVATE ${VARNEL_FUZZ_FLAGS})
  target_link_libraries(fuzz_${reader}reader PRIVATE Qt6::Core PkgConfig::FUZZ_LIBZIP PkgConfig::FUZZ_LIBISAL
                        PkgConfig::FUZZ_LIBXML2 ZLIB::ZLIB)
  set_target_properties(fuzz_${reader}reader PROPERTIES AUTOMOC OFF)
endforeach()

# The worksheet scanner against libxml2 (differential): any difference aborts.
# Run:  fuzz_sheetdata ../fuzz/corpus/sheetdata -max_len=65536 -max_total_time=1800
add_executable(fuzz_sheetdata ${CMAKE_CURRENT_LIST_DIR}/package/fuzz_sheetdata.cpp
               ${sheet_dir}/package/SaxPart.cpp ${sheet_dir}/package/SheetDataScanner.cpp
               ${sheet_dir}/package/ZipPackage.cpp)
target_include_directories(fuzz_sheetdata PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/fuzz)
target_compile_options(fuzz_sheetdata PRIVATE ${VARNEL_FUZZ_FLAGS})
target_compile_definitions(fuzz_sheetdata PRIVATE VARNEL_FUZZ_ENTRY)
target_link_options(fuzz_sheetdata PRIVATE ${VARNEL_FUZZ_FLAGS})
target_link_libraries(fuzz_sheetdata PRIVATE Qt6::Core PkgConfig::FUZZ_LIBZIP PkgConfig::FUZZ_LIBISAL
                      PkgConfig::FUZZ_LIBXML2)
set_target_properties(fuzz_sheetdata PROPERTIES AUTOMOC OFF)

# ISA-L against libzip's inflating (differential): any difference aborts.
# Run:  fuzz_zipmember ../fuzz/corpus/zipmember -max_total_time=600
add_executable(fuzz_zipmember ${CMAKE_CURRENT_LIST_DIR}/package/fuzz_zipmember.cpp ${sheet_dir}/package/ZipPackage.cpp)
target_include_directories(fuzz_zipmember PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/fuzz)
target_compile_options(fuzz_zipmember PRIVATE ${VARNEL_FUZZ_FLAGS})
target_compile_definitions(fuzz_zipmember PRIVATE VARNEL_FUZZ_ENTRY)
target_link_options(fuzz_zipmember PRIVATE ${VARNEL_FUZZ_FLAGS})
target_link_libraries(fuzz_zipmember PRIVATE Qt6::Core PkgConfig::FUZZ_LIBZIP PkgConfig::FUZZ_LIBISAL ZLIB::ZLIB)
set_target_properties(fuzz_zipmember PROPERTIES AUTOMOC OFF)
