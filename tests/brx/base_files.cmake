# The suite takes TempDir straight from tests/support so it builds with the core library alone.
lumora_add_test(brx_base_files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_paths_test.cpp ${CMAKE_CURRENT_LIST_DIR}/base_files_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/base_platform_files_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp
  LIBS brxcore lumora_platform)
