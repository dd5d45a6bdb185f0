# Removes what the last `cmake --install` of this build folder put in place, as listed in
# its install_manifest.txt, then the game's own folders when they are left empty. Run as
#   cmake --build <build folder> --target uninstall      (with sudo for a system prefix)
# The manifest leaves DESTDIR out; an install made with DESTDIR is removed with the same
# DESTDIR set.
set(manifest "${CMAKE_CURRENT_BINARY_DIR}/install_manifest.txt")
if(NOT EXISTS "${manifest}")
  message(FATAL_ERROR "Nothing to uninstall: ${manifest} is missing (install first).")
endif()
file(STRINGS "${manifest}" files)
set(folders "")
foreach(file IN LISTS files)
  set(file "$ENV{DESTDIR}${file}")
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  else()
    message(STATUS "Already gone: ${file}")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  get_filename_component(name "${folder}" NAME)
  if(name STREQUAL "zembrow")
    list(APPEND folders "${folder}")
  endif()
endforeach()
# Only the folders named after the game (share/zembrow, libexec/zembrow); shared ones such
# as bin/ or share/applications/ stay even when empty.
list(REMOVE_DUPLICATES folders)
foreach(folder IN LISTS folders)
  file(GLOB left "${folder}/*")
  if(IS_DIRECTORY "${folder}" AND NOT left)
    execute_process(COMMAND rmdir "${folder}")
  endif()
endforeach()
