# A tiny loadable module for the library-loading tests; the suite copies it under the names
# the search rules expect.
add_library(brx_autolib_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/base_autolib_probe.cpp)
target_link_libraries(brx_autolib_probe PRIVATE brxcore)
set_target_properties(brx_autolib_probe PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/test-modules)

lumora_string_table(TARGET brx_test_strings INPUT ${CMAKE_CURRENT_LIST_DIR}/base_strings_table.txt
                    NAME TestStringTable)

lumora_add_test(brx_base_autolib
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_autolib_test.cpp ${CMAKE_CURRENT_LIST_DIR}/base_string_table_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp
  LIBS brxcore brx_test_strings ${CMAKE_DL_LIBS})
add_dependencies(brx_base_autolib brx_autolib_probe)
target_compile_definitions(brx_base_autolib PRIVATE
  PROBE_MODULE="$<TARGET_FILE:brx_autolib_probe>"
  CMAKE_COMMAND_PATH="${CMAKE_COMMAND}"
  STRING_TABLE_SCRIPT="${LUMORA_STRING_TABLE_SCRIPT}")
