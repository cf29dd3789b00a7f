lumora_add_fuzz(turntable_answer_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/turntable_answer_fuzz.cpp
  LIBS lumora_turntable
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/turntable_answer_corpus)
