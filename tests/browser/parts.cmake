lumora_add_test(browser_parts
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/redirect_table_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/work_thread_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/thumbnail_sink_test.cpp
  LIBS lumora_test_support lumora_browser
  LABELS threads)
