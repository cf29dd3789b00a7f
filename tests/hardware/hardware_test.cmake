lumora_add_test(camera_registry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_registry_test.cpp
  LIBS lumora_hardware lumora_module lumora_test_support)

lumora_add_test(turntable_access_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/turntable_access_test.cpp
  LIBS lumora_hardware turntable_sim lumora_test_support
  LABELS threads)

# Against the built plug-in library, loaded with dlopen.
lumora_require_targets(Lumora PDC_SDK DCSPro3SLR D1_Mod sprof32)
lumora_add_test(hardware_module_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hardware_module_test.cpp
  LIBS turntable_sim lumora_test_support ${CMAKE_DL_LIBS}
  LABELS threads)
add_dependencies(hardware_module_test Lumora)

# A host program that leaves the library loaded at exit, run as a process by its suite over
# every vendor stand-in.
add_executable(lumora_exit_host ${CMAKE_CURRENT_LIST_DIR}/exit_host.cpp)
target_include_directories(lumora_exit_host PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(lumora_exit_host PRIVATE lumora_interfaces brxcore ${CMAKE_DL_LIBS})
lumora_add_test(hardware_exit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/exit_test.cpp
  LIBS dcspro_headers sprof_headers lumora_rawkit lumora_test_support
  LOADS Lumora PDC_SDK DCSPro3SLR D1_Mod sprof32)
add_dependencies(hardware_exit_test lumora_exit_host)
