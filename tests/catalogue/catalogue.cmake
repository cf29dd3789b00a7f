# The catalogue: records and registry store, master file and directory, checks and the
# calibration manager, each over a real SQLite registry store of its own.
set(CATALOGUE_TEST_LIBS lumora_test_support lumora_catalogue)
lumora_add_test(catalogue_records
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_list_test.cpp
  LIBS ${CATALOGUE_TEST_LIBS})
lumora_add_test(catalogue_master_file
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/master_file_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/master_directory_test.cpp
  LIBS ${CATALOGUE_TEST_LIBS}
  LABELS threads)
# Several machines sharing the master file: processes exporting at once, killed exports,
# permissions (as an ordinary user when run as root), links and files that are not lists.
lumora_add_test(catalogue_master_sharing
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/master_file_sharing_test.cpp
  LIBS ${CATALOGUE_TEST_LIBS}
  LABELS threads)
lumora_add_test(catalogue_calibration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/calibration_manager_test.cpp
  LIBS ${CATALOGUE_TEST_LIBS} lumora_pictures)
# Forks saving processes: the parent must not hold a store connection before it forks.
lumora_add_test(catalogue_concurrent_save
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/concurrent_save_test.cpp
  LIBS ${CATALOGUE_TEST_LIBS}
  LABELS threads)
# Against the built plug-in, as a host loads it.
lumora_add_test(catalogue_factory
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/calibration_factory_test.cpp
  LIBS lumora_test_support ${CMAKE_DL_LIBS})
lumora_require_targets(Lumora lumora)
add_dependencies(catalogue_factory Lumora)
# The lumora host's calibrate and catalogue commands, as processes.
lumora_add_test(catalogue_host_commands
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_commands_test.cpp
  LIBS lumora_test_support lumora_samples)
add_dependencies(catalogue_host_commands lumora)
