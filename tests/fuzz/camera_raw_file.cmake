lumora_require_targets(PDC_SDK DCSPro3SLR)
lumora_add_fuzz(camera_raw_file_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_raw_file_fuzz.cpp
  LIBS PDC_SDK DCSPro3SLR
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/raw_file_corpus)
