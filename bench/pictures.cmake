find_package(JPEG REQUIRED)
add_executable(bench_pictures ${CMAKE_CURRENT_LIST_DIR}/pictures_bench.cpp)
target_link_libraries(bench_pictures PRIVATE lumora_pictures lumora_samples JPEG::JPEG
                      benchmark::benchmark)
target_include_directories(bench_pictures PRIVATE ${PROJECT_SOURCE_DIR})
