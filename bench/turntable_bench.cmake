add_executable(turntable_bench ${CMAKE_CURRENT_LIST_DIR}/turntable_bench.cpp)
target_link_libraries(turntable_bench PRIVATE lumora_turntable turntable_sim benchmark::benchmark)
