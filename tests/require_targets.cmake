# lumora_require_targets(targets...)
# A fragment names the targets its suites build on. Every folder of the tree builds its
# targets unconditionally, so one missing means a broken tree: the configure stops rather than
# leave the suites out without a word.
function(lumora_require_targets)
  foreach(target IN LISTS ARGN)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE}: the suites here need the target "
                          "'${target}', which this tree does not define")
    endif()
  endforeach()
endfunction()
