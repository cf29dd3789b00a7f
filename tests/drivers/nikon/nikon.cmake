# The Nikon D1X driver over the D1 module stand-in, which the suites also script directly.
lumora_add_test(nikon_driver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/nikon_camera_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/nikon_properties_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/maid_binding_test.cpp
  LIBS lumora_nikon D1_Mod lumora_test_support)

lumora_add_test(nikon_keepalive_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/nikon_keepalive_test.cpp
  LIBS lumora_nikon D1_Mod lumora_test_support
  LABELS threads)

# Against the built plug-in library, loaded with dlopen; the module is found beside it.
lumora_require_targets(Lumora D1_Mod)
lumora_add_test(nikon_module_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/nikon_module_test.cpp
  LIBS maid_headers lumora_test_support ${CMAKE_DL_LIBS}
  LABELS threads
  LOADS Lumora D1_Mod)
