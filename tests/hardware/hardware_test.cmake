lumora_add_test(camera_registry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_registry_test.cpp
  LIBS lumora_hardware lumora_test_support)

lumora_add_test(turntable_access_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/turntable_access_test.cpp
  LIBS lumora_hardware turntable_sim lumora_test_support
  LABELS threads)

# Against the built plug-in library, loaded with dlopen.
if(TARGET Lumora)
  lumora_add_test(hardware_module_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/hardware_module_test.cpp
    LIBS turntable_sim lumora_test_support ${CMAKE_DL_LIBS}
    LABELS threads)
  add_dependencies(hardware_module_test Lumora)
endif()
