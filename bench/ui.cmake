# bench_browse_dialog: the browse dialog on a folder of 10 000 pictures, scan running.
if(TARGET lumora_browser_ui AND TARGET lumora_samples)
  add_executable(bench_browse_dialog ${CMAKE_CURRENT_LIST_DIR}/browse_dialog_bench.cpp)
  target_link_libraries(bench_browse_dialog PRIVATE lumora_browser_ui lumora_samples)
  target_include_directories(bench_browse_dialog PRIVATE ${PROJECT_SOURCE_DIR})
endif()
