# Hostile files, each read by varnel-estimate in a child process with bounded memory and
# processor time.
find_package(ZLIB REQUIRED)
add_unit_test(NAME tst_hostileworkbooks SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hostileworkbooks.cpp
              LIBS varnel_sheet ZLIB::ZLIB TIMEOUT 600)
target_compile_definitions(tst_hostileworkbooks PRIVATE
  VARNEL_ESTIMATE_PATH="$<TARGET_FILE:varnel-estimate>"
  VARNEL_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures/formats")
add_dependencies(tst_hostileworkbooks varnel-estimate)
target_include_directories(tst_hostileworkbooks PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
