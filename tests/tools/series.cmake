# The capture series (host side) over the real plug-in library, loaded with dlopen, and the
# pty turntable simulator.
lumora_add_test(tools_series
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/series_record_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/series_run_test.cpp
  LIBS maid_headers lumora_series lumora_test_support lumora_samples turntable_sim ptpip_sim ptpip_headers
       ${CMAKE_DL_LIBS}
  LABELS threads
  LOADS Lumora DCSPro3SLR sprof32 D1_Mod PDC_SDK)
# The library finds the test's answerer as a host's, through the executable's exports.
set_target_properties(tools_series PROPERTIES ENABLE_EXPORTS ON)

# The simulated studio's view, against the pinhole geometry it renders.
lumora_add_test(tools_studio_scene
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/studio_scene_test.cpp
  LIBS lumora_series)

# A series of the simulated studio reconstructed by COLMAP (skipped without it). Long for a
# sanitizer build: scripts/test.sh runs it in the release stage only.
lumora_add_test(tools_reconstruction
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reconstruction_test.cpp
  LIBS lumora_series lumora_test_support)
add_dependencies(tools_reconstruction lumora Lumora DCSPro3SLR)
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(tools_reconstruction PRIVATE nlohmann_json::nlohmann_json)
set_property(TEST tools_reconstruction APPEND PROPERTY LABELS reconstruction)
