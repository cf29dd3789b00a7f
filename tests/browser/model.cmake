lumora_add_test(browser_model
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/browser_model_test.cpp
  LIBS lumora_test_support lumora_browser
  LABELS threads)

lumora_add_test(browser_scan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scan_test.cpp
  LIBS lumora_test_support lumora_browser
  LABELS threads)

lumora_add_test(browser_thumbnail_cache
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/thumbnail_cache_test.cpp
  LIBS lumora_test_support lumora_browser
  LABELS threads)

lumora_add_test(browser_thumbnail_budget
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/thumbnail_budget_test.cpp
  LIBS lumora_test_support lumora_browser
  LABELS threads)
