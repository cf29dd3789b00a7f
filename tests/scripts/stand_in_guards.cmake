# The check that every exported function of a stand-in is a guarded function-try-block: it
# passes the built stand-ins and names what a fixture leaves unguarded or undefined.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME stand_in_guards_cover_every_export
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/stand_in_guards.py
          $<TARGET_FILE:PDC_SDK> ${PROJECT_SOURCE_DIR}/sdk/pdc/src
          $<TARGET_FILE:DCSPro3SLR> ${PROJECT_SOURCE_DIR}/sdk/dcspro/src
          $<TARGET_FILE:D1_Mod> ${PROJECT_SOURCE_DIR}/sdk/maid/src
          $<TARGET_FILE:sprof32> ${PROJECT_SOURCE_DIR}/sdk/sprof/src)
set_tests_properties(stand_in_guards_cover_every_export PROPERTIES LABELS unit)
add_test(NAME stand_in_guards_name_the_unguarded
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/stand_in_guards.py
          ${CMAKE_CURRENT_LIST_DIR}/unguarded/exports.txt ${CMAKE_CURRENT_LIST_DIR}/unguarded)
set_tests_properties(stand_in_guards_name_the_unguarded PROPERTIES LABELS unit
  PASS_REGULAR_EXPRESSION "unguarded_entry: not guarded[^\n]*\n[^\n]*missing_entry: no definition"
  FAIL_REGULAR_EXPRESSION ": guarded_entry")
