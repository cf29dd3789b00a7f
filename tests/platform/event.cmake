lumora_add_test(platform_event
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/event_test.cpp
  LIBS lumora_platform brxcore
  LABELS threads)
