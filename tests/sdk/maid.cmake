# The D1 module stand-in on its own.
lumora_add_test(maid_module_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/maid_module_test.cpp
  LIBS D1_Mod brxcore)
