lumora_add_test(brx_base_log
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_strings_test.cpp ${CMAKE_CURRENT_LIST_DIR}/base_errors_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/base_log_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp
  LIBS brxcore
  LABELS threads)
