lumora_add_fuzz(plain_jpeg_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plain_jpeg_fuzz.cpp
  LIBS lumora_pictures
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/plain_jpeg_corpus)
