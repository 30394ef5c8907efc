# The whole command-line tool on a large .xlsx, process by process, beside the floor
# program (inflate and find the numbers, nothing more; with zlib or with ISA-L), orcus-xlsx and readxl when they
# are installed; run pinned to one core.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(BENCH_LIBISAL REQUIRED IMPORTED_TARGET libisal)
add_executable(xlsx_floor ${CMAKE_CURRENT_LIST_DIR}/xlsx_floor.cpp)
target_link_libraries(xlsx_floor PRIVATE PkgConfig::BENCH_LIBZIP PkgConfig::BENCH_LIBISAL)

add_executable(bench_wholeprocess ${CMAKE_CURRENT_LIST_DIR}/bench_wholeprocess.cpp)
target_link_libraries(bench_wholeprocess PRIVATE benchmark::benchmark)
add_dependencies(bench_wholeprocess xlsx_floor varnel-estimate)
target_compile_definitions(bench_wholeprocess PRIVATE
  VARNEL_BENCH_BUILD_DIR="${CMAKE_CURRENT_BINARY_DIR}"
  VARNEL_BENCH_MAKE_XLSX="${PROJECT_SOURCE_DIR}/bench/sheet/make_cultivars_xlsx.py"
  VARNEL_BENCH_READXL="${CMAKE_CURRENT_LIST_DIR}/readxl_read.R"
  VARNEL_BENCH_FLOOR="$<TARGET_FILE:xlsx_floor>"
  VARNEL_BENCH_ESTIMATE="$<TARGET_FILE:varnel-estimate>")
