# bench_scan: the browser's background scan over generated folders of large JPEGs.
if(TARGET lumora_browser AND TARGET lumora_samples)
  add_executable(bench_scan ${CMAKE_CURRENT_LIST_DIR}/scan_bench.cpp)
  target_link_libraries(bench_scan PRIVATE lumora_browser lumora_samples benchmark::benchmark)
  target_include_directories(bench_scan PRIVATE ${PROJECT_SOURCE_DIR})
endif()
