# The camera raw kind over LibRaw, on raw files the fixtures write (DNG, the TIFF-based
# layouts of NEF, PEF, ARW, CR2, ORF and RW2, and RAF), hostile ones from the raw fuzz corpus,
# cut files and FIFOs.
lumora_add_test(camera_raw_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_raw_test.cpp
  LIBS lumora_camera_raw lumora_browser lumora_test_support)
target_compile_definitions(camera_raw_test PRIVATE
  RAW_CORPUS="${PROJECT_SOURCE_DIR}/tests/fuzz/raw_file_corpus")

# The lumora host's commands on camera raws, as a user runs them: a folder of every kind
# scanned as the browser does, info, thumb and develop, and hostile files among them.
lumora_add_test(camera_raw_host_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_raw_host_test.cpp
  LIBS lumora_rawkit lumora_samples lumora_test_support
  LOADS Lumora PDC_SDK DCSPro3SLR sprof32)
add_dependencies(camera_raw_host_test lumora lumora-scan)
target_compile_definitions(camera_raw_host_test PRIVATE
  RAW_CORPUS="${PROJECT_SOURCE_DIR}/tests/fuzz/raw_file_corpus")

# Pictures of different raw files loaded on several threads at once, one format and one
# thumbnail cache shared, as the scan loads a kind that promises concurrent loads.
lumora_add_test(camera_raw_threads_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_raw_threads_test.cpp
  LIBS lumora_camera_raw lumora_browser lumora_test_support
  LABELS threads)
