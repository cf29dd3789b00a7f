lumora_add_test(pictures_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/byte_buffer_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/exif_reader_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/jpeg_picture_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/generic_picture_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/picture_opener_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/thumbnail_budget_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/standard_exif_test.cpp
  LIBS lumora_pictures lumora_samples lumora_test_support)

# Files that are no regular files; a watchdog thread ends a call that would wait on a FIFO.
lumora_add_test(picture_files_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/nonregular_files_test.cpp
  LIBS lumora_pictures lumora_samples lumora_test_support
  LABELS threads
  LOADS Lumora PDC_SDK DCSPro3SLR sprof32)

# Against the built plug-in library, loaded with dlopen.
lumora_require_targets(Lumora)
lumora_add_test(picture_opener_module_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/opener_module_test.cpp
  LIBS lumora_samples lumora_test_support ${CMAKE_DL_LIBS})
add_dependencies(picture_opener_module_test Lumora)
