lumora_add_fuzz(brx_base_paths_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_paths_fuzz.cpp
  LIBS brxcore
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/base_paths_corpus)
