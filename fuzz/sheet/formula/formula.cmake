# The formula parsers and evaluator over arbitrary formulas.
# Run:  fuzz_formula fuzz/corpus/formula -max_total_time=600 -timeout=10
varnel_add_fuzzer(fuzz_formula SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_formula.cpp
  ${PROJECT_SOURCE_DIR}/src/sheet/formula/Formula.cpp ${PROJECT_SOURCE_DIR}/src/sheet/formula/FormulaParser.cpp
  ${PROJECT_SOURCE_DIR}/src/sheet/xls/BiffFormula.cpp ${PROJECT_SOURCE_DIR}/src/sheet/Workbook.cpp)
