# Project-wide compile settings: warnings, visibility, sanitizers.
add_compile_options(-Wall -Wextra)
if(LUMORA_WERROR)
  add_compile_options(-Werror)
endif()

# Only the three module exports leave libLumora.so; brxcore marks its API explicitly.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
# g++ makes inline variables of the standard headers (std::piecewise_construct, ...) unique
# global symbols, which a version script cannot hide: the plug-in would export them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fno-gnu-unique)
endif()

# A shared library that leaves a symbol undefined fails its own link rather than its first
# load. Sanitizer runtimes live in the executable, so only builds without them check.
if(LUMORA_SANITIZE STREQUAL "")
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>:LINKER:--no-undefined>")
endif()

if(LUMORA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(LUMORA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(LUMORA_SANITIZE STREQUAL "fuzzer")
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# lumora_add_test(NAME SOURCES... LIBS... [LABELS ...] [LOADS targets...])
# One GoogleTest executable per suite; LABELS "threads" marks suites that also run under TSan.
# LOADS names the libraries the suite's code loads at run time (the vendor stand-ins, the
# plug-in): they are built first, and the suite fails before its first test when one does not
# load by the product's library search, rather than testing the path for an absent library.
include(GoogleTest)
function(lumora_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;LOADS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set(loads "")
  if(T_LOADS)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:lumora_load_check>)
    target_link_libraries(${name} PRIVATE brxcore)
    add_dependencies(${name} ${T_LOADS})
    foreach(library IN LISTS T_LOADS)
      list(APPEND loads "$<TARGET_FILE_NAME:${library}>")
    endforeach()
    list(JOIN loads ":" loads)
    set(loads ";LUMORA_TEST_LOADS=${loads}")
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} lumora_interfaces GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set(labels unit ${T_LABELS})
  if("threads" IN_LIST T_LABELS)
    add_dependencies(threaded_suites ${name})
  endif()
  # libgphoto2 (the gPhoto2 driver, in every process that lists cameras, the lumora host's
  # too) leaves behind what its unloaded camera drivers allocated: named by full stacks.
  set(leaks "")
  if(LUMORA_SANITIZE STREQUAL "address")
    set(leaks ";LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan_libgphoto2.supp:fast_unwind_on_malloc=0:print_suppressions=0")
  endif()
  # Suites share no thumbnail cache with the user: the browser writes one as it scans.
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 600
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LUMORA_TEST_BINARY_DIR=${PROJECT_BINARY_DIR};XDG_CACHE_HOME=${PROJECT_BINARY_DIR}/test-cache${loads}${leaks}")
endfunction()

# lumora_add_fuzz(NAME SOURCES... LIBS... CORPUS dir)
# With the 'fuzzer' sanitizer this is a libFuzzer binary; otherwise the same entry point is
# linked with a small driver that replays the seed corpus, and ctest runs that replay.
function(lumora_add_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(LUMORA_SANITIZE STREQUAL "fuzzer")
    add_executable(${name} ${F_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # scripts/fuzz.sh finds the targets and their seed corpora through these files.
    file(WRITE ${PROJECT_BINARY_DIR}/fuzz-targets/${name} "${F_CORPUS}\n")
  else()
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    add_test(NAME ${name}_replay COMMAND ${name} ${F_CORPUS})
    set_tests_properties(${name}_replay PROPERTIES LABELS "fuzz")
  endif()
  target_link_libraries(${name} PRIVATE ${F_LIBS} lumora_interfaces)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
endfunction()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
