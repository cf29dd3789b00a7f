lumora_add_fuzz(camera_raw_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_raw_fuzz.cpp
  LIBS lumora_camera_raw
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/raw_file_corpus)
