# Run by `cmake --install` twice, before the first file is installed and after the last,
# inside the install script (CMAKE_INSTALL_PREFIX, DESTDIR and the files installed so far
# are as that install has them). It adds to <build folder>/install_history.txt the files
# this install put in place and the folders it made, each by its real path (DESTDIR
# included), so that the uninstall target removes what every install from this build
# folder made, not only the last one.
#   ZEMBROW_RECORD_STEP     before | after
#   ZEMBROW_RECORD_FOLDERS  (before) the folders files go into, relative to the prefix or
#                           absolute
#   ZEMBROW_RECORD_HISTORY  the history file
if(ZEMBROW_RECORD_STEP STREQUAL "before")
  # Each folder on the way to a destination that is not there yet, up to the first that
  # is; never DESTDIR itself or anything above it.
  set(ZEMBROW_NEW_FOLDERS "")
  set(destdir "")
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    get_filename_component(destdir "$ENV{DESTDIR}" ABSOLUTE)
  endif()
  foreach(folder IN LISTS ZEMBROW_RECORD_FOLDERS)
    if(NOT IS_ABSOLUTE "${folder}")
      set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
    endif()
    get_filename_component(path "${destdir}${folder}" ABSOLUTE)
    while(NOT EXISTS "${path}" AND NOT IS_SYMLINK "${path}" AND NOT path STREQUAL destdir)
      get_filename_component(parent "${path}" DIRECTORY)
      if(parent STREQUAL path)
        break()
      endif()
      list(APPEND ZEMBROW_NEW_FOLDERS "${path}")
      set(path "${parent}")
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES ZEMBROW_NEW_FOLDERS)
elseif(ZEMBROW_RECORD_STEP STREQUAL "after")
  set(lines "")
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    string(APPEND lines "file $ENV{DESTDIR}${file}\n")
  endforeach()
  foreach(folder IN LISTS ZEMBROW_NEW_FOLDERS)
    string(APPEND lines "folder ${folder}\n")
  endforeach()
  # Written anew and renamed over, as the uninstall does: an install with sudo leaves the
  # history root's, in a build folder the user may still write in.
  set(before "")
  if(EXISTS "${ZEMBROW_RECORD_HISTORY}")
    file(READ "${ZEMBROW_RECORD_HISTORY}" before)
  endif()
  file(WRITE "${ZEMBROW_RECORD_HISTORY}.new" "${before}${lines}")
  file(RENAME "${ZEMBROW_RECORD_HISTORY}.new" "${ZEMBROW_RECORD_HISTORY}")
endif()
