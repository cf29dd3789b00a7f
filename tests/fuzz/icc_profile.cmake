lumora_require_targets(sprof32)
lumora_add_fuzz(icc_profile_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/icc_profile_fuzz.cpp
  LIBS sprof32 PkgConfig::LCMS2
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/icc_profile_corpus)
