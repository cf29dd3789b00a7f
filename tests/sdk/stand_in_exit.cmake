# The vendor stand-ins closed by a client's static destructor at exit, each run as a process.
lumora_require_targets(PDC_SDK DCSPro3SLR D1_Mod sprof32)
add_executable(lumora_stand_in_exit_host ${CMAKE_CURRENT_LIST_DIR}/stand_in_exit_host.cpp)
target_link_libraries(lumora_stand_in_exit_host PRIVATE pdc_headers dcspro_headers maid_headers
                      sprof_headers ${CMAKE_DL_LIBS})
lumora_add_test(stand_in_exit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stand_in_exit_test.cpp
  LIBS lumora_test_support)
add_dependencies(stand_in_exit_test lumora_stand_in_exit_host PDC_SDK DCSPro3SLR D1_Mod sprof32)

# The stand-ins' exported functions answer a failure inside them with a status. Linked rather
# than loaded and closed: after a dlclose, LeakSanitizer reports a few bytes of the closed
# stand-ins that it can no longer attribute.
lumora_add_test(stand_in_guard_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stand_in_guard_test.cpp
  LIBS PDC_SDK DCSPro3SLR D1_Mod sprof32
  LABELS threads)
