lumora_add_fuzz(series_record_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/series_record_fuzz.cpp
  LIBS lumora_series
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/series_record_corpus)
