lumora_add_test(symtab_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/symtab_test.cpp
  LIBS brxcore lumora_test_support)
