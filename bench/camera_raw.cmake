# Thumbnails of camera raws: in the host's process, and through a helper process per picture.
if(TARGET lumora_camera_raw AND TARGET lumora_test_support)
  add_executable(bench_camera_raw ${CMAKE_CURRENT_LIST_DIR}/camera_raw_bench.cpp)
  target_link_libraries(bench_camera_raw PRIVATE lumora_camera_raw lumora_test_support
                        benchmark::benchmark)
  target_include_directories(bench_camera_raw PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
endif()
