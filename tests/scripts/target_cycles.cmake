# The check that CI runs over `cmake --graphviz`: it fails on a graph with a cycle, naming
# the targets, and passes one without.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME target_cycles_finds_a_cycle
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/target_cycles.py
          ${CMAKE_CURRENT_LIST_DIR}/cyclic.dot)
set_tests_properties(target_cycles_finds_a_cycle PROPERTIES LABELS unit
  PASS_REGULAR_EXPRESSION "target cycle: lumora_driver <-> lumora_pictures")
add_test(NAME target_cycles_passes_a_tree
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/target_cycles.py
          ${CMAKE_CURRENT_LIST_DIR}/acyclic.dot)
set_tests_properties(target_cycles_passes_a_tree PROPERTIES LABELS unit)
