# The module frame: object model, formatting, containers, run-time pieces; and the plug-in
# library and the host as built products.
lumora_add_test(frame_object_model_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/object_model_test.cpp
  LIBS lumora_frame lumora_test_support)
lumora_add_test(frame_format_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/format_test.cpp
  LIBS lumora_frame)
lumora_add_test(frame_containers_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/containers_test.cpp
  LIBS lumora_frame)
lumora_add_test(frame_runtime_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/runtime_test.cpp
  LIBS lumora_frame lumora_platform
  LABELS threads)
lumora_add_test(frame_module_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_test.cpp
  LIBS lumora_test_support brxcore ${CMAKE_DL_LIBS})
add_dependencies(frame_module_test Lumora)
lumora_add_test(lumora_host_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_test.cpp
  LIBS lumora_test_support)
target_compile_definitions(lumora_host_test PRIVATE LUMORA_VERSION="${PROJECT_VERSION}")
add_dependencies(lumora_host_test lumora Lumora)
