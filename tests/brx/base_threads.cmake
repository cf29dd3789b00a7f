lumora_add_test(brx_base_threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_threads_test.cpp ${CMAKE_CURRENT_LIST_DIR}/base_delay_test.cpp
  LIBS brxcore
  LABELS threads)
