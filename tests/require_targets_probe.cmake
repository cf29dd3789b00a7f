# Run with cmake -P: asks for a target that cannot exist, as a fragment would.
include(${CMAKE_CURRENT_LIST_DIR}/require_targets.cmake)
lumora_require_targets(${LUMORA_PROBE_TARGET})
