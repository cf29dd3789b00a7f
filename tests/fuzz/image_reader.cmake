lumora_add_fuzz(image_reader_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_reader_fuzz.cpp
  LIBS brxcore
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/image_reader_corpus)
