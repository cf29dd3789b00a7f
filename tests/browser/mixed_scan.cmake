# Raws among photos in the scan, over the real stand-ins the built-in drivers load: the raw
# kinds on many threads at once, their previews and the thumbnail cache; and, in a process of
# its own (it looks at which libraries the process has loaded), each format set up when its
# first file is met.
lumora_require_targets(lumora_module PDC_SDK DCSPro3SLR sprof32)
lumora_add_test(browser_mixed_scan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mixed_scan_test.cpp
  LIBS lumora_module lumora_browser lumora_rawkit lumora_test_support
  LABELS threads
  LOADS PDC_SDK DCSPro3SLR sprof32)
lumora_add_test(browser_format_setup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/format_setup_test.cpp
  LIBS lumora_module lumora_browser lumora_rawkit lumora_test_support
  LABELS threads
  LOADS PDC_SDK DCSPro3SLR sprof32)
