# bench_browse_dialog: the browse dialog on a folder of 10 000 pictures, scan running.
if(TARGET lumora_browser_ui AND TARGET lumora_samples)
  add_executable(bench_browse_dialog ${CMAKE_CURRENT_LIST_DIR}/browse_dialog_bench.cpp)
  target_link_libraries(bench_browse_dialog PRIVATE lumora_browser_ui lumora_samples)
  target_include_directories(bench_browse_dialog PRIVATE ${PROJECT_SOURCE_DIR})
endif()

# bench_scan_memory: resident memory against folder size, and the list's scroll.
if(TARGET lumora_browser_ui AND TARGET lumora_samples)
  add_executable(bench_scan_memory ${CMAKE_CURRENT_LIST_DIR}/scan_memory_bench.cpp)
  target_link_libraries(bench_scan_memory PRIVATE lumora_browser_ui lumora_samples)
  target_include_directories(bench_scan_memory PRIVATE ${PROJECT_SOURCE_DIR})
endif()
