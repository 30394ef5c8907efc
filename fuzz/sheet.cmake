# The workbook reader over arbitrary bytes. The reader's sources are compiled into the
# target itself so that they carry the sanitizers and the coverage instrumentation.
# Run:  mkdir corpus && cp tests/sheet/fixtures/*.xls corpus/
#       fuzz_xlsreader corpus -max_total_time=600 -timeout=60
add_executable(fuzz_xlsreader ${CMAKE_CURRENT_LIST_DIR}/fuzz_xlsreader.cpp
               ${PROJECT_SOURCE_DIR}/src/sheet/XlsWorkbook.cpp ${PROJECT_SOURCE_DIR}/src/sheet/Workbook.cpp
               ${PROJECT_SOURCE_DIR}/src/sheet/CompoundFile.cpp)
target_include_directories(fuzz_xlsreader PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(fuzz_xlsreader PRIVATE ${VARNEL_FUZZ_FLAGS})
target_link_options(fuzz_xlsreader PRIVATE ${VARNEL_FUZZ_FLAGS})
target_link_libraries(fuzz_xlsreader PRIVATE Qt6::Core)
set_target_properties(fuzz_xlsreader PROPERTIES AUTOMOC OFF)
