lumora_add_fuzz(thumbnail_entry_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/thumbnail_entry_fuzz.cpp
  LIBS lumora_browser
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/thumbnail_entry_corpus)
