# The registry store: one process (values, keys, transactions, store file choice), damaged
# and foreign store files, and several threads and processes at once.
find_package(SQLite3 REQUIRED)
lumora_add_test(registry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/registry_damage_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/registry_concurrency_test.cpp
  LIBS brxcore lumora_test_support SQLite::SQLite3
  LABELS threads)
