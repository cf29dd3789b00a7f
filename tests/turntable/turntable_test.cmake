lumora_add_test(turntable_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/turntable_test.cpp
  LIBS lumora_turntable turntable_sim lumora_test_support
  LABELS threads)

# The simulator program run as a process of its own.
lumora_add_test(turntable_sim_program_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/turntable_sim_program_test.cpp
  LIBS lumora_turntable lumora_test_support)
add_dependencies(turntable_sim_program_test lumora-turntable-sim)
