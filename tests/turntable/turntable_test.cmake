lumora_add_test(turntable_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/turntable_test.cpp
  LIBS lumora_turntable turntable_sim lumora_test_support
  LABELS threads)
