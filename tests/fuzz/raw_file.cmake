lumora_add_fuzz(raw_file_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/raw_file_fuzz.cpp
  LIBS lumora_rawkit
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/raw_file_corpus)
