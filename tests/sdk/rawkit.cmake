lumora_add_test(rawkit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rawkit_test.cpp
  LIBS lumora_rawkit lumora_test_support)
