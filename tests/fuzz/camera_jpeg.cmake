lumora_add_fuzz(camera_jpeg_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_jpeg_fuzz.cpp
  LIBS lumora_pictures
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/camera_jpeg_corpus)
