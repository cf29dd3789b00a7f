# The DCS Pro binding and driver in-process over the real stand-ins (linked, so that the tests
# reach their sim_* controls; the binding still loads them by name).
lumora_require_targets(lumora_dcspro DCSPro3SLR sprof32 Lumora lumora)
lumora_add_test(dcspro_sdk_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sdk_binding_test.cpp
  LIBS lumora_dcspro lumora_pictures DCSPro3SLR sprof32 lumora_rawkit lumora_test_support
  LABELS threads)
lumora_add_test(dcspro_driver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/driver_test.cpp
  LIBS lumora_dcspro lumora_pictures DCSPro3SLR sprof32 lumora_rawkit lumora_test_support
  LABELS threads)
# The stand-in's raw images through its entry points, as the binding calls them.
lumora_add_test(dcspro_image_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stand_in_image_test.cpp
  LIBS DCSPro3SLR sprof_headers lumora_rawkit lumora_test_support
  LABELS threads)

# Against the built plug-in library, loaded with dlopen, and the stand-ins beside it.
lumora_add_test(dcspro_module_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_test.cpp
  LIBS dcspro_headers sprof_headers lumora_rawkit lumora_test_support ${CMAKE_DL_LIBS}
  LABELS threads
  LOADS Lumora DCSPro3SLR sprof32)

lumora_add_test(dcspro_host_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_commands_test.cpp
  LIBS dcspro_headers sprof_headers lumora_rawkit lumora_test_support
  LOADS Lumora DCSPro3SLR sprof32)
add_dependencies(dcspro_host_test lumora)
