lumora_add_test(brx_base_memory
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_memory_test.cpp ${CMAKE_CURRENT_LIST_DIR}/base_maps_test.cpp
  LIBS brxcore)
