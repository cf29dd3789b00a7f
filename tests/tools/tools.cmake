# The lumora host and lumora-scan run as processes: exit statuses and both streams.
lumora_add_test(lumora_cli_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp
  LIBS dcspro_headers sprof_headers lumora_test_support lumora_samples turntable_sim lumora_rawkit ptpip_sim
       ptpip_headers
  LABELS threads)
add_dependencies(lumora_cli_test lumora lumora-scan Lumora)
target_compile_definitions(lumora_cli_test PRIVATE LUMORA_VERSION="${PROJECT_VERSION}")

lumora_add_test(lumora_cli_options_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_options_test.cpp
  LIBS lumora_cli)

# lumora-studio's window over the built library, driven on Qt's offscreen platform.
if(TARGET lumora_studio_windows)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  lumora_add_test(studio_window_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/studio_window_test.cpp
    LIBS lumora_studio_windows lumora_browser lumora_samples lumora_test_support Qt6::Test
    LOADS Lumora)
  add_dependencies(studio_window_test lumora)
endif()
