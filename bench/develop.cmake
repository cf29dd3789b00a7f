# Raw development of a 3000 x 2000 file through the DCS Pro chain (stand-in, binding, colour
# transform); develop_compare.sh runs LibRaw's own dcraw_emu beside it.
if(TARGET lumora_dcspro)
  add_executable(bench_develop ${CMAKE_CURRENT_LIST_DIR}/develop_bench.cpp)
  target_link_libraries(bench_develop PRIVATE lumora_dcspro lumora_pictures lumora_rawkit
                        benchmark::benchmark)
  target_include_directories(bench_develop PRIVATE ${PROJECT_SOURCE_DIR})
  add_dependencies(bench_develop DCSPro3SLR sprof32)
endif()
