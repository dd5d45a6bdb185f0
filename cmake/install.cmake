# Installing Zembrow as a desktop program, and its Debian package.
#
#   <prefix>/bin/zembrow                          launcher: runs the game in a per-user folder
#   <prefix>/libexec/zembrow/zembrow              the game program
#   <prefix>/share/zembrow/title2.png             the title picture
#   <prefix>/share/applications/zembrow.desktop   menu entry
#   <prefix>/share/icons/hicolor/NxN/apps/zembrow.png
#   <prefix>/share/metainfo/zembrow.metainfo.xml  AppStream description for software centres
#   <prefix>/share/man/man6/zembrow.6             manual page
#
# The launcher finds the program and the picture relative to its own place, so an
# installed tree can be moved as a whole (a folder given as an absolute path stays fixed).
# The Debian package (debian/, built by tools/package) installs the command into games/
# and names it in the menu entry by its absolute path.

include(GNUInstallDirs)

get_filename_component(ZEMBROW_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

set(ZEMBROW_GAME_DIR "${CMAKE_INSTALL_LIBEXECDIR}/zembrow")
set(ZEMBROW_DATA_DIR "${CMAKE_INSTALL_DATADIR}/zembrow")

# A path as one single-quoted shell word.
function(zembrow_shell_quote out text)
  string(REPLACE "'" "'\\''" text "${text}")
  set(${out} "'${text}'" PARENT_SCOPE)
endfunction()

# How the launcher names an installed file: from its own folder ("$here") when both
# folders lie inside the prefix, else by the absolute path.
function(zembrow_launcher_path out dir name)
  if(IS_ABSOLUTE "${dir}")
    zembrow_shell_quote(word "${dir}/${name}")
  elseif(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    zembrow_shell_quote(word "${CMAKE_INSTALL_PREFIX}/${dir}/${name}")
  else()
    file(RELATIVE_PATH rel "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${dir}/${name}")
    zembrow_shell_quote(word "${rel}")
    set(word "\"$here\"/${word}")
  endif()
  set(${out} "${word}" PARENT_SCOPE)
endfunction()

zembrow_launcher_path(ZEMBROW_LAUNCHER_GAME "${ZEMBROW_GAME_DIR}" zembrow)
zembrow_launcher_path(ZEMBROW_LAUNCHER_PICTURE "${ZEMBROW_DATA_DIR}" title2.png)
configure_file("${ZEMBROW_ROOT}/packaging/zembrow-launcher.in"
  "${CMAKE_CURRENT_BINARY_DIR}/packaging/zembrow" @ONLY)

# A menu entry that names the command alone needs its folder on PATH, which a menu does
# not promise for /usr/games; the absolute path fixes the installed place instead.
option(ZEMBROW_DESKTOP_ABSOLUTE_EXEC "Name the command by its absolute path in the menu entry" OFF)
if(ZEMBROW_DESKTOP_ABSOLUTE_EXEC)
  set(ZEMBROW_DESKTOP_EXEC "${CMAKE_INSTALL_FULL_BINDIR}/zembrow")
else()
  set(ZEMBROW_DESKTOP_EXEC zembrow)
endif()
configure_file("${ZEMBROW_ROOT}/packaging/zembrow.desktop.in"
  "${CMAKE_CURRENT_BINARY_DIR}/packaging/zembrow.desktop" @ONLY)
configure_file("${ZEMBROW_ROOT}/packaging/zembrow.6.in"
  "${CMAKE_CURRENT_BINARY_DIR}/packaging/zembrow.6" @ONLY)
# The project has no public home yet: the README's screenshots are named under a reserved
# example domain until it has one.
set(ZEMBROW_SCREENSHOT_BASE "https://zembrow.c-seed-277b8ffd.example/screenshots"
  CACHE STRING "Where the README's screenshots are published, for the AppStream metainfo")
configure_file("${ZEMBROW_ROOT}/packaging/zembrow.metainfo.xml.in"
  "${CMAKE_CURRENT_BINARY_DIR}/packaging/zembrow.metainfo.xml" @ONLY)

# Every install from this build folder is recorded for the uninstall target: the folders
# it is about to make, then the files it put in place (cmake/install_record.cmake).
set(ZEMBROW_INSTALL_FOLDERS "${ZEMBROW_GAME_DIR}" "${CMAKE_INSTALL_BINDIR}" "${ZEMBROW_DATA_DIR}"
  "${CMAKE_INSTALL_DATADIR}/applications" "${CMAKE_INSTALL_DATADIR}/metainfo"
  "${CMAKE_INSTALL_MANDIR}/man6")
file(GLOB icon_sizes RELATIVE "${ZEMBROW_ROOT}/assets/icons/hicolor"
  "${ZEMBROW_ROOT}/assets/icons/hicolor/*")
foreach(size IN LISTS icon_sizes)
  list(APPEND ZEMBROW_INSTALL_FOLDERS "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps")
endforeach()
set(record "set(ZEMBROW_RECORD_HISTORY [[${CMAKE_BINARY_DIR}/install_history.txt]])
  include([[${ZEMBROW_ROOT}/cmake/install_record.cmake]])")
install(CODE "set(ZEMBROW_RECORD_STEP before)
  set(ZEMBROW_RECORD_FOLDERS [[${ZEMBROW_INSTALL_FOLDERS}]])
  ${record}")

install(TARGETS zembrow RUNTIME DESTINATION "${ZEMBROW_GAME_DIR}")
install(PROGRAMS "${CMAKE_CURRENT_BINARY_DIR}/packaging/zembrow"
  DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${ZEMBROW_ROOT}/assets/title2.png" DESTINATION "${ZEMBROW_DATA_DIR}")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/zembrow.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/zembrow.metainfo.xml"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/zembrow.6"
  DESTINATION "${CMAKE_INSTALL_MANDIR}/man6")
# Every size present is taken at install time; a missing folder installs nothing.
install(DIRECTORY "${ZEMBROW_ROOT}/assets/icons/hicolor/"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor"
  FILES_MATCHING PATTERN "zembrow.png" PATTERN "zembrow.svg")

install(CODE "set(ZEMBROW_RECORD_STEP after)
  ${record}")

# The reverse of every `cmake --install` from this build folder.
add_custom_target(uninstall
  COMMAND "${CMAKE_COMMAND}" -P "${ZEMBROW_ROOT}/cmake/uninstall.cmake"
  WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
  VERBATIM)
