lumora_add_fuzz(symtab_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/symtab_fuzz.cpp
  LIBS brxcore
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/symtab_corpus)
