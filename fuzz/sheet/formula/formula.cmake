# The formula parsers and evaluator over arbitrary formulas.
# Run:  fuzz_formula fuzz/corpus/formula -max_total_time=600 -timeout=10
add_executable(fuzz_formula ${CMAKE_CURRENT_LIST_DIR}/fuzz_formula.cpp
               ${PROJECT_SOURCE_DIR}/src/sheet/formula/Formula.cpp ${PROJECT_SOURCE_DIR}/src/sheet/formula/FormulaParser.cpp
               ${PROJECT_SOURCE_DIR}/src/sheet/xls/BiffFormula.cpp ${PROJECT_SOURCE_DIR}/src/sheet/Workbook.cpp)
target_include_directories(fuzz_formula PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/fuzz)
target_compile_definitions(fuzz_formula PRIVATE VARNEL_FUZZ_ENTRY)
target_compile_options(fuzz_formula PRIVATE ${VARNEL_FUZZ_FLAGS})
target_link_options(fuzz_formula PRIVATE ${VARNEL_FUZZ_FLAGS})
target_link_libraries(fuzz_formula PRIVATE Qt6::Core)
set_target_properties(fuzz_formula PROPERTIES AUTOMOC OFF)
