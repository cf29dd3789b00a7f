# The module frame: object model, formatting, containers, run-time pieces; and the plug-in
# library and the host as built products.
lumora_add_test(frame_object_model_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/object_model_test.cpp
  LIBS lumora_frame lumora_test_support)
lumora_add_test(frame_lock_flag_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lock_flag_test.cpp
  LIBS lumora_frame
  LABELS threads)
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

# The plug-in loader, against stand-in libraries of the family (each built as a libLumora.so
# in a folder of its own) and the real one.
lumora_add_test(frame_plugin_library_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_library_test.cpp
  LIBS lumora_frame lumora_test_support)
add_dependencies(frame_plugin_library_test Lumora)
foreach(kind IN ITEMS picker no_picker null_factory no_export)
  string(TOUPPER ${kind} define)
  add_library(lumora_fixture_${kind} SHARED ${PROJECT_SOURCE_DIR}/tests/support/plugin_fixture/fixture_plugin.cpp)
  target_include_directories(lumora_fixture_${kind} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(lumora_fixture_${kind} PRIVATE lumora_interfaces)
  target_compile_definitions(lumora_fixture_${kind} PRIVATE FIXTURE_${define}=1)
  set_target_properties(lumora_fixture_${kind} PROPERTIES OUTPUT_NAME Lumora
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/fixtures/${kind})
  add_dependencies(frame_plugin_library_test lumora_fixture_${kind})
endforeach()
