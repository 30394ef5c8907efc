# The .xlsx and .ods readers (package/) and the CSV reader (csv/), each a target over arbitrary bytes; the readers'
# sources are compiled in so that they carry the sanitizers and the coverage. The seed
# corpora in fuzz/corpus are replayed by tests/sheet/tst_fuzz_corpus without sanitizers.
# Run:  fuzz_xlsxreader ../fuzz/corpus/xlsx -max_total_time=600 -timeout=60 -rss_limit_mb=4096
set(sheet_dir ${PROJECT_SOURCE_DIR}/src/sheet)
set(modern_reader_sources
    ${sheet_dir}/WorkbookFile.cpp ${sheet_dir}/Workbook.cpp ${sheet_dir}/TextTable.cpp
    ${sheet_dir}/FileBytes.cpp ${sheet_dir}/ReadLimits.cpp ${sheet_dir}/NumberFormat.cpp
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
  varnel_add_fuzzer(fuzz_${reader}reader SOURCES ${harness_of_${reader}} ${modern_reader_sources}
    LIBS PkgConfig::FUZZ_LIBZIP PkgConfig::FUZZ_LIBISAL PkgConfig::FUZZ_LIBXML2 ZLIB::ZLIB)
endforeach()

# The worksheet scanner against libxml2 (differential): any difference aborts.
# Run:  fuzz_sheetdata ../fuzz/corpus/sheetdata -max_len=65536 -max_total_time=1800
varnel_add_fuzzer(fuzz_sheetdata SOURCES ${CMAKE_CURRENT_LIST_DIR}/package/fuzz_sheetdata.cpp
  ${sheet_dir}/package/SaxPart.cpp ${sheet_dir}/package/SheetDataScanner.cpp ${sheet_dir}/package/ZipPackage.cpp
  LIBS PkgConfig::FUZZ_LIBZIP PkgConfig::FUZZ_LIBISAL PkgConfig::FUZZ_LIBXML2)

# ISA-L against libzip's inflating (differential): any difference aborts.
# Run:  fuzz_zipmember ../fuzz/corpus/zipmember -max_total_time=600
varnel_add_fuzzer(fuzz_zipmember SOURCES ${CMAKE_CURRENT_LIST_DIR}/package/fuzz_zipmember.cpp
  ${sheet_dir}/package/ZipPackage.cpp LIBS PkgConfig::FUZZ_LIBZIP PkgConfig::FUZZ_LIBISAL ZLIB::ZLIB)
