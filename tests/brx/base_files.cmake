lumora_add_test(brx_base_files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_paths_test.cpp ${CMAKE_CURRENT_LIST_DIR}/base_files_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/base_platform_files_test.cpp
  LIBS brxcore lumora_platform lumora_test_support)
