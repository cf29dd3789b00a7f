lumora_add_test(browser_notifier
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/change_notification_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/file_change_notifier_test.cpp
  LIBS lumora_browser lumora_test_support
  LABELS threads)
