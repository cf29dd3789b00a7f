lumora_add_test(picture_list_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_list_test.cpp
  LIBS lumora_browser lumora_samples lumora_test_support)
