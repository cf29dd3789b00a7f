# Sanitizer builds that include UBSan (ASan+UBSan, and the libFuzzer build) must stop at the
# first report; scripts/fuzz.sh runs the check before fuzzing.
if(LUMORA_SANITIZE STREQUAL "address" OR LUMORA_SANITIZE STREQUAL "fuzzer")
  add_executable(ubsan_halts ${CMAKE_CURRENT_LIST_DIR}/ubsan_halts.cpp)
  add_test(NAME ubsan_halts COMMAND ubsan_halts)
  set_tests_properties(ubsan_halts PROPERTIES LABELS "fuzz")
endif()
