lumora_add_fuzz(master_file_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/master_file_fuzz.cpp
  LIBS lumora_catalogue
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/master_file_corpus)
