# Installing Zembrow as a desktop program, and its Debian package.
#
#   <prefix>/bin/zembrow                          launcher: runs the game in a per-user folder
#   <prefix>/libexec/zembrow/zembrow              the game program
#   <prefix>/share/zembrow/title2.png             the title picture
#   <prefix>/share/applications/zembrow.desktop   menu entry
#   <prefix>/share/icons/hicolor/NxN/apps/zembrow.png
#
# The launcher finds the program and the picture relative to its own place, so an
# installed tree can be moved as a whole (a folder given as an absolute path stays fixed).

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

install(TARGETS zembrow RUNTIME DESTINATION "${ZEMBROW_GAME_DIR}")
install(PROGRAMS "${CMAKE_CURRENT_BINARY_DIR}/packaging/zembrow"
  DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${ZEMBROW_ROOT}/assets/title2.png" DESTINATION "${ZEMBROW_DATA_DIR}")
install(FILES "${ZEMBROW_ROOT}/packaging/zembrow.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
# Every size present is taken at install time; a missing folder installs nothing.
install(DIRECTORY "${ZEMBROW_ROOT}/assets/icons/hicolor/"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor"
  FILES_MATCHING PATTERN "zembrow.png" PATTERN "zembrow.svg")

# The Debian package: `cpack` in the build folder, or tools/package.
set(ZEMBROW_MAINTAINER "Zembrow maintainers <maintainers@users.noreply.c-seed-277b8ffd.example>"
  CACHE STRING "Maintainer named in the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zembrow)
set(CPACK_PACKAGE_VENDOR "Zembrow")
set(CPACK_PACKAGE_CONTACT "${ZEMBROW_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-player four-in-a-line board game")
# One paragraph, lines kept short for `apt show`.
set(CPACK_PACKAGE_DESCRIPTION [[
Zembrow is a small board game for two players who share one mouse.
They take turns dropping red and blue pieces into an eight by six
grid, where every piece falls to the lowest free cell of its column.
The first to make a line of four, across, down or diagonally, wins;
a full board without a line is a draw.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZEMBROW_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries come from dpkg-shlibdeps; the font and fontconfig's tools are found at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, fontconfig")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "Log\\\\.txt$")
include(CPack)

if(ZEMBROW_TESTS)
  add_test(NAME install
    COMMAND bash "${ZEMBROW_ROOT}/tests/install/install_test.sh"
      "${CMAKE_BINARY_DIR}" "${ZEMBROW_ROOT}")
  set_tests_properties(install PROPERTIES LABELS install TIMEOUT 240)
endif()
