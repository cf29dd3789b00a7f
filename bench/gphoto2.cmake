# A picture from the gPhoto2 driver (MakeShut to the saved file) beside the gphoto2 tool's
# --capture-image-and-download, both against one simulated PTP/IP camera on loopback.
if(TARGET lumora_gphoto2 AND TARGET ptpip_sim)
  add_executable(bench_gphoto2 ${CMAKE_CURRENT_LIST_DIR}/gphoto2_bench.cpp)
  target_link_libraries(bench_gphoto2 PRIVATE lumora_gphoto2 ptpip_sim ptpip_headers
                        lumora_test_support benchmark::benchmark)
  target_include_directories(bench_gphoto2 PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
endif()
