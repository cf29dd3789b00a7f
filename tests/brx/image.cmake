lumora_add_test(image_snap_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_snap_test.cpp
  LIBS brxcore)
lumora_add_test(image_reader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_reader_test.cpp
  LIBS brxcore lumora_test_support)
lumora_add_test(image_jpeg_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_jpeg_test.cpp
  LIBS brxcore lumora_test_support
  LABELS threads)
lumora_add_test(image_resample_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_resample_test.cpp
  LIBS brxcore lumora_test_support)
lumora_add_test(image_threads_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_threads_test.cpp
  LIBS brxcore lumora_test_support
  LABELS threads)
