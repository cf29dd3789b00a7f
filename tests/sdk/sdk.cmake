# The SDK as a host developer meets it: the example host built in the tree, and the installed
# tree (cmake --install) with its headers compiled one by one and an outside project built
# against it through find_package(Lumora) and through pkg-config. Needs the whole tree built.
lumora_add_test(lumora_sdk_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sdk_test.cpp
  LIBS lumora_test_support lumora_samples)
add_dependencies(lumora_sdk_test minimal_host lumora lumora-scan Lumora)
if(LUMORA_SANITIZE STREQUAL "address")
  set(sdk_flags "-fsanitize=address,undefined")
elseif(LUMORA_SANITIZE STREQUAL "thread")
  set(sdk_flags "-fsanitize=thread")
else()
  set(sdk_flags "")
endif()
target_compile_definitions(lumora_sdk_test PRIVATE
  LUMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  LUMORA_CXX="${CMAKE_CXX_COMPILER}"
  LUMORA_CMAKE="${CMAKE_COMMAND}"
  LUMORA_SDK_FLAGS="${sdk_flags}")
set_tests_properties(lumora_sdk_test PROPERTIES TIMEOUT 1200)
