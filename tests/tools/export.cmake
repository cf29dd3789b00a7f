# The series export: "lumora series --export" and "lumora export" run as processes over the
# built library, their COLMAP and Meshroom files read back.
find_package(nlohmann_json 3 REQUIRED)
lumora_add_test(tools_series_export
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/series_export_test.cpp
  LIBS lumora_test_support brxcore nlohmann_json::nlohmann_json)
add_dependencies(tools_series_export lumora Lumora)
