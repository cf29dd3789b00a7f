# The plug-in's own string table, seen through the core library while libLumora.so is loaded.
lumora_require_targets(Lumora)
lumora_add_test(brx_base_library_strings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_library_strings_test.cpp
  LIBS brxcore)
add_dependencies(brx_base_library_strings Lumora)
target_compile_definitions(brx_base_library_strings PRIVATE
  LUMORA_LIBRARY="$<TARGET_FILE:Lumora>"
  STRINGS_TXT="${PROJECT_SOURCE_DIR}/resources/strings.txt")
