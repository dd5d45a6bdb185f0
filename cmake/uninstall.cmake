# Removes what every `cmake --install` from this build folder put in place, as its
# install_history.txt lists them (cmake/install_record.cmake writes it: each file by its
# real path, DESTDIR included), then the folders those installs made, once empty; folders
# that were there before stay. Run as
#   cmake --build <build folder> --target uninstall      (with sudo for a system prefix)
# What cannot be removed (an install as root, removed without sudo) is named and kept in
# the history for the next run. A build folder whose installs predate the history has
# only install_manifest.txt, the last install's files, without DESTDIR: those are removed
# with the DESTDIR set now, and the game's own folders when empty.
set(history "${CMAKE_CURRENT_BINARY_DIR}/install_history.txt")
set(manifest "${CMAKE_CURRENT_BINARY_DIR}/install_manifest.txt")
set(files "")
set(folders "")
if(EXISTS "${history}")
  file(STRINGS "${history}" lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^file (.+)$")
      list(APPEND files "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^folder (.+)$")
      list(APPEND folders "${CMAKE_MATCH_1}")
    endif()
  endforeach()
elseif(EXISTS "${manifest}")
  file(STRINGS "${manifest}" listed)
  foreach(file IN LISTS listed)
    list(APPEND files "$ENV{DESTDIR}${file}")
  endforeach()
else()
  message(FATAL_ERROR "Nothing to uninstall: ${history} is missing (install first).")
endif()
list(REMOVE_DUPLICATES files)

set(kept "")
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
    if(IS_SYMLINK "${file}" OR EXISTS "${file}")
      message(WARNING "Cannot remove ${file} (installed as root? then run the uninstall with sudo)")
      string(APPEND kept "file ${file}\n")
    endif()
  else()
    message(STATUS "Already gone: ${file}")
  endif()
  # The game's own folders go when empty even if they were there before.
  get_filename_component(folder "${file}" DIRECTORY)
  get_filename_component(name "${folder}" NAME)
  if(name STREQUAL "zembrow")
    list(APPEND folders "${folder}")
  endif()
endforeach()

# Deepest first, so that a folder is emptied of the folders in it before its turn.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
    # rmdir removes only an empty folder.
    execute_process(COMMAND rmdir -- "${folder}" RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0)
      message(STATUS "Removed the empty folder ${folder}")
    else()
      string(APPEND kept "folder ${folder}\n")
    endif()
  endif()
endforeach()

# Written anew and renamed over: the history may be root's (an install with sudo) in a
# build folder of the user's, who may still replace it.
if(kept STREQUAL "")
  file(REMOVE "${history}")
else()
  file(WRITE "${history}.new" "${kept}")
  file(RENAME "${history}.new" "${history}")
endif()
