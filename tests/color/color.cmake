# The colour binding over the real stand-in (libsprof32.so), and a stand-in that lacks an
# entry point.
lumora_require_targets(sprof32 lumora_color)
add_library(sprof_partial MODULE ${CMAKE_CURRENT_LIST_DIR}/sprof_partial.cpp)
lumora_add_test(color_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/color_test.cpp
  LIBS lumora_color sprof32 lumora_rawkit lumora_test_support PkgConfig::LCMS2
  LABELS threads)
add_dependencies(color_test sprof_partial)
