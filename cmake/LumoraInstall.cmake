# What `cmake --install` puts where: the SDK a host developer builds against.
#
#   lib/       libLumora.so, libbrxcore.so and the vendor stand-ins beside them (where the
#              plug-in's loader looks first)
#   bin/       the tools (lumora, lumora-scan, the simulators, ...)
#   include/lumora/   the host-facing interface headers, as the source tree's include/lumora/
#              has them (<lumora/frame/com.h>, <lumora/pictures/picture_interfaces.h>, ...)
#   include/brx/      the core library's API
#   lib/pkgconfig/lumora.pc, lib/cmake/Lumora/   for pkg-config and find_package(Lumora);
#              LumoraTargets.cmake (install(EXPORT)) defines Lumora::brxcore
#   share/lumora/profiles/   the colour profiles raw development needs, where the colour
#              stand-in looks from lib/ (made by bin/lumora-make-profiles)
#   share/man/man1/lumora.1
#
# One rule per kind of target: every shared library that a folder under sdk/ builds and every
# program that a folder under tools/ builds is installed without further ado; anything else
# joins with one line, lumora_install(LIBRARY|TOOL target...). Included at the end of the
# top-level CMakeLists, once every target exists.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# lumora_install(LIBRARY|TOOL target...): targets this tree does not build are skipped.
function(lumora_install kind)
  foreach(target IN LISTS ARGN)
    if(NOT TARGET ${target})
      continue()
    endif()
    if(kind STREQUAL "TOOL")
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
      install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    elseif(kind STREQUAL "LIBRARY")
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
      install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    else()
      message(FATAL_ERROR "lumora_install: unknown kind ${kind}")
    endif()
  endforeach()
endfunction()

# The targets of a source folder and of the folders below it.
function(lumora_targets_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    lumora_targets_under(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

lumora_install(LIBRARY Lumora)
# The core library is the one a host links: exported, so that find_package(Lumora) gives its
# imported target with the include path, the C++20 requirement and the versioned soname.
set_target_properties(brxcore PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS brxcore EXPORT LumoraTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT LumoraTargets NAMESPACE Lumora::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Lumora)

# The profiles made at build time, and the program that makes them (a host shipping other
# cameras' profiles writes them with it).
lumora_install(TOOL lumora-make-profiles)
if(TARGET lumora_profiles)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/resources/profiles/
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lumora/profiles
          PATTERN "profiles.stamp" EXCLUDE)
endif()
get_property(LUMORA_TOP_FOLDERS DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
foreach(folder IN LISTS LUMORA_TOP_FOLDERS)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${folder})
  if(relative MATCHES "^sdk/")
    set(kind LIBRARY)
    set(types SHARED_LIBRARY MODULE_LIBRARY)
  elseif(relative STREQUAL "tools")
    set(kind TOOL)
    set(types EXECUTABLE)
  else()
    continue()
  endif()
  lumora_targets_under(${folder} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type IN_LIST types)
      lumora_install(${kind} ${target})
    endif()
  endforeach()
endforeach()

# The headers a host needs, each self-contained (tests/sdk compiles each one alone), as the
# source tree keeps them in include/lumora/; beside them the core library's brx/, so that one
# -I PREFIX/include serves <lumora/...> and "brx/..." alike.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/lumora
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/brx/include/brx
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

configure_file(${CMAKE_CURRENT_LIST_DIR}/lumora.pc.in ${PROJECT_BINARY_DIR}/lumora.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lumora.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/LumoraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/LumoraConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Lumora
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/LumoraConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/LumoraConfig.cmake
              ${PROJECT_BINARY_DIR}/LumoraConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Lumora)

if(TARGET lumora_man)
  install(FILES ${PROJECT_BINARY_DIR}/share/man/man1/lumora.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
