lumora_add_test(platform_shell_namespace
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_namespace_test.cpp ${CMAKE_CURRENT_LIST_DIR}/profile_test.cpp
  LIBS lumora_platform lumora_test_support)
