#!/usr/bin/env bash
# What a player gets from `cmake --install`: the installed files, the menu entry, the
# AppStream metainfo and manual page, and the launcher running the game in a per-user
# folder, up to the title picture in its window. Then the layout of the Debian package,
# configured as debian/rules does it and installed with DESTDIR.
#   install_test.sh <build folder> <source folder>
# The build folder must hold a built game; the packaged layout is built here anew.
set -euo pipefail

build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zembrow-install.XXXXXX")
chmod 700 "$scratch"
cleanup() { rm -rf "$scratch"; }
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { echo "== $*"; }

# Spaces in every path a player might have: the prefix, HOME and the state folder.
prefix="$scratch/pre fix"
export HOME="$scratch/home dir"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -m 700 "$HOME" "$XDG_RUNTIME_DIR"
unset XDG_STATE_HOME DISPLAY WAYLAND_DISPLAY XAUTHORITY SDL_VIDEODRIVER

step "cmake --install into a scratch prefix"
timeout 120 cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$scratch/install.log")"

step "installed tree"
launcher="$prefix/bin/zembrow"
game="$prefix/libexec/zembrow/zembrow"
picture="$prefix/share/zembrow/title2.png"
entry="$prefix/share/applications/zembrow.desktop"
metainfo="$prefix/share/metainfo/zembrow.metainfo.xml"
manual="$prefix/share/man/man6/zembrow.6"
expected=("bin/zembrow" "libexec/zembrow/zembrow" "share/zembrow/title2.png"
  "share/applications/zembrow.desktop" "share/metainfo/zembrow.metainfo.xml"
  "share/man/man6/zembrow.6")
icons=0
for icon in "$src"/assets/icons/hicolor/*/apps/zembrow.png; do
  [ -f "$icon" ] || continue
  size=$(basename "$(dirname "$(dirname "$icon")")")
  installed="$prefix/share/icons/hicolor/$size/apps/zembrow.png"
  cmp -s "$icon" "$installed" || fail "icon $size not installed as $installed"
  # The theme folder name promises the size: an icon of another size is skipped or scaled.
  [ "$(identify -format '%wx%h' "$installed")" = "$size" ] || fail "icon $size is not $size"
  expected+=("share/icons/hicolor/$size/apps/zembrow.png")
  icons=$((icons + 1))
done
[ "$icons" -gt 0 ] || fail "no icon under assets/icons/hicolor: the menu entry names one"
# Exactly these files, nothing else.
actual=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[ "$actual" = "$wanted" ] ||
  fail "installed files differ from the expected list:$(diff <(echo "$wanted") <(echo "$actual"))"
[ -x "$launcher" ] || fail "the launcher is not executable"
[ "$(head -n1 "$launcher")" = "#!/usr/bin/env bash" ] || fail "the launcher is not a bash script"
bash -n "$launcher" || fail "the launcher does not parse"
[ -x "$game" ] || fail "the game program is not executable"
[ "$(head -c4 "$game" | od -An -c | tr -d ' ')" = '177ELF' ] || fail "the game program is not ELF"
cmp -s "$src/assets/title2.png" "$picture" || fail "the title picture differs from assets/"
cmp -s "$build/packaging/zembrow.desktop" "$entry" || fail "the desktop entry differs"

step "desktop entry"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Type)" = Application ] || fail "Type is not Application"
[ "$(key Name)" = Zembrow ] || fail "Name is not Zembrow"
[ "$(key Terminal)" = false ] || fail "Terminal is not false"
[ "$(key Categories)" = "Game;BoardGame;" ] || fail "Categories is not Game;BoardGame;"
# The menu starts the command found on PATH and shows the icon of that name.
exec_word=$(key Exec | cut -d' ' -f1)
[ "$prefix/bin/$exec_word" -ef "$launcher" ] || fail "Exec=$exec_word is not the launcher"
compgen -G "$prefix/share/icons/hicolor/*/apps/$(key Icon).png" >/dev/null ||
  fail "Icon=$(key Icon) names no installed icon"

step "metainfo and manual page"
source "$src/tools/metainfo.sh"
source "$src/tools/version.sh"
# check_metainfo <file>: valid, and tied to the menu entry and the project's version.
check_metainfo() {
  zembrow_validate_metainfo "$1" || fail "appstreamcli rejects $1"
  grep -q '<launchable type="desktop-id">zembrow.desktop</launchable>' "$1" ||
    fail "$1 does not name the menu entry as its launchable"
  local version
  version=$(zembrow_version "$src")
  grep -q "<release version=\"$version\" date=\"[0-9-]*\">" "$1" ||
    fail "$1 has no release $version"
  grep -q '<content_rating type="oars-1.1"' "$1" || fail "$1 has no content rating"
}
check_metainfo "$metainfo"
# check_manual <file> <picture>: renders without a warning, and names the installed picture.
check_manual() {
  local warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$1" 2>&1 >"$scratch/manual.txt")
  [ -z "$warnings" ] || fail "the manual page renders with warnings: $warnings"
  grep -q 'EXIT STATUS' "$scratch/manual.txt" || fail "the manual page has no EXIT STATUS"
  grep -q "$2" "$scratch/manual.txt" || fail "the manual page does not name $2"
  ! grep -q '@' "$1" || fail "the manual page has an unfilled @VARIABLE@"
}
# It names the picture where the build was configured to install it.
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
check_manual "$manual" "$configured/share/zembrow/title2.png"

# run_launcher <path> [VAR=VALUE...]: starts the launcher with no display; the game gives
# up with 255 after opening its log. Sets $status and $errors.
run_launcher() {
  local path=$1
  shift
  status=0
  (cd "$scratch" && env "$@" timeout 30 "$path" >"$scratch/out" 2>"$scratch/err") || status=$?
  errors=$(cat "$scratch/err")
}
# check_workdir <folder> <installed picture>: the per-user folder the game ran in.
check_workdir() {
  local dir=$1 want=$2
  [ -d "$dir" ] && [ ! -L "$dir" ] || fail "no per-user folder $dir"
  [ "$(stat -c %a "$dir")" = 700 ] || fail "$dir has mode $(stat -c %a "$dir"), not 700"
  [ -L "$dir/title2.png" ] || fail "$dir/title2.png is not a symbolic link"
  [ "$(readlink "$dir/title2.png")" -ef "$want" ] ||
    fail "$dir/title2.png points at $(readlink "$dir/title2.png"), not $want"
  [ -f "$dir/Log.txt" ] || fail "the game did not write Log.txt in $dir"
  [ -z "$(find "$dir" -name '.title2.png.*')" ] || fail "a temporary link was left in $dir"
}

step "launcher: exit status passed through, per-user folder, link to the picture"
state="$scratch/state dir"
run_launcher "$launcher" XDG_STATE_HOME="$state"
[ "$status" = 255 ] || fail "with no display the launcher gave $status, not 255: $errors"
[ "$(wc -l <<<"$errors")" = 1 ] && [[ $errors == zembrow:* ]] ||
  fail "with no display stderr should be the game's one line, was: $errors"
check_workdir "$state/zembrow" "$picture"
# The README's way of reading the log; its first line names the version.
version=$(zembrow_version "$src")
iconv -f UTF-16LE -t UTF-8 "$state/zembrow/Log.txt" | grep -q "Zembrow $version starting" ||
  fail "Log.txt does not name version $version: $(iconv -f UTF-16LE -t UTF-8 "$state/zembrow/Log.txt")"
[ ! -e "$prefix/share/zembrow/Log.txt" ] && [ ! -e "$scratch/Log.txt" ] ||
  fail "Log.txt was written outside the per-user folder"

step "launcher: XDG_STATE_HOME unset or relative falls back to ~/.local/state"
for value in unset relative/state; do
  rm -rf "$HOME/.local"
  if [ "$value" = unset ]; then run_launcher "$launcher"; else
    run_launcher "$launcher" XDG_STATE_HOME="$value"
  fi
  [ "$status" = 255 ] || fail "XDG_STATE_HOME $value: status $status: $errors"
  check_workdir "$HOME/.local/state/zembrow" "$picture"
done
[ ! -e "$scratch/relative" ] || fail "a relative XDG_STATE_HOME was used"

step "launcher: a copied prefix, started through a symbolic link, uses its own files"
moved="$scratch/moved prefix"
cp -a "$prefix" "$moved"
mkdir -p "$HOME/bin"
ln -s "$moved/bin/zembrow" "$HOME/bin/zembrow"
# The link made by the first prefix still works, and is replaced all the same.
run_launcher "$HOME/bin/zembrow" XDG_STATE_HOME="$state"
[ "$status" = 255 ] || fail "copied prefix: status $status: $errors"
check_workdir "$state/zembrow" "$moved/share/zembrow/title2.png"
# From here on only the copy exists.
rm -rf "$prefix"
entry="$moved/share/applications/zembrow.desktop"

step "launcher: the game program missing"
mv "$moved/libexec/zembrow/zembrow" "$scratch/game.away"
run_launcher "$moved/bin/zembrow" XDG_STATE_HOME="$state"
[ "$status" = 127 ] && [[ $errors == *"game program is missing"* ]] ||
  fail "without the game program: status $status, stderr: $errors"
mv "$scratch/game.away" "$moved/libexec/zembrow/zembrow"

step "launcher under X: the title picture in the window, Esc ends with status 0"
# The shared harness: its own X server, window manager and temporary folder.
(
  source "$src/tests/e2e/lib.sh"
  e2e_init "$moved/bin/zembrow" "$src" "$build/tests/install/output"
  e2e_start_x
  runtime=$(e2e_new_runtime_dir)
  rm -rf "$state"
  e2e_start_game "$HOME" "$runtime" HOME="$HOME" XDG_STATE_HOME="$state"
  window=$(e2e_wait_window "$E2E_GAME_N")
  e2e_wait_frame title "$window" "$src/assets/title2.png" 10
  # The desktop ties its menu entry to the window by the window's class.
  class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
  [ "$class" = "$(key StartupWMClass)" ] ||
    e2e_fail "window class '$class' is not StartupWMClass '$(key StartupWMClass)'"
  # A second launch while the first runs: the game refuses and the launcher passes it on.
  e2e_start_game "$HOME" "$runtime" HOME="$HOME" XDG_STATE_HOME="$state"
  second=$(e2e_wait_exit "$E2E_GAME_N" 10)
  [ "$second" = 255 ] || e2e_fail "a second copy ended with $second, not 255"
  e2e_key Escape
  first=$(e2e_wait_exit 1 10)
  [ "$first" = 0 ] || e2e_fail "Esc at the title ended the game with $first, not 0"
  check_workdir "$state/zembrow" "$moved/share/zembrow/title2.png"
  e2e_pass
)

step "packaged layout: /usr/games, absolute menu Exec, manual page, metainfo"
# The options of debian/rules, installed as dh_auto_install does it.
packaged="$scratch/packaged"
stage="$scratch/stage"
# A shared folder that was there before the install, which the uninstall must leave.
mkdir -p "$stage/usr/games"
timeout 600 cmake -S "$src" -B "$packaged" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr -DZEMBROW_TESTS=OFF -DCMAKE_INSTALL_BINDIR=games \
  -DZEMBROW_DESKTOP_ABSOLUTE_EXEC=ON >"$scratch/packaged.log" 2>&1 &&
  timeout 600 cmake --build "$packaged" --target zembrow -j "$(nproc)" >>"$scratch/packaged.log" 2>&1 &&
  DESTDIR="$stage" timeout 120 cmake --install "$packaged" >>"$scratch/packaged.log" 2>&1 ||
  fail "the packaged layout did not build or install: $(tail -n 5 "$scratch/packaged.log")"
actual=$(cd "$stage" && find . ! -type d | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sed 's|^bin/|games/|; s|^|usr/|' | sort)
[ "$actual" = "$wanted" ] ||
  fail "packaged files differ from the expected list:$(diff <(echo "$wanted") <(echo "$actual"))"
entry="$stage/usr/share/applications/zembrow.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the packaged menu entry"
[ "$(key Exec)" = /usr/games/zembrow ] || fail "packaged Exec is '$(key Exec)', not /usr/games/zembrow"
check_metainfo "$stage/usr/share/metainfo/zembrow.metainfo.xml"
check_manual "$stage/usr/share/man/man6/zembrow.6" /usr/share/zembrow/title2.png
# The staged command finds its own program and picture, as it will under /usr.
run_launcher "$stage/usr/games/zembrow" XDG_STATE_HOME="$state"
[ "$status" = 255 ] || fail "the packaged command gave $status, not 255: $errors"
check_workdir "$state/zembrow" "$stage/usr/share/zembrow/title2.png"

step "uninstall target: removes the files of every install from the folder, and the folders they made"
# A second install from the same build folder, elsewhere: the uninstall removes both.
timeout 120 cmake --install "$packaged" --prefix "$scratch/second prefix" >>"$scratch/packaged.log" 2>&1 ||
  fail "the second install failed: $(tail -n 5 "$scratch/packaged.log")"
timeout 120 cmake --build "$packaged" --target uninstall >"$scratch/uninstall.log" 2>&1 ||
  fail "the uninstall target failed: $(tail -n 5 "$scratch/uninstall.log")"
[ ! -e "$scratch/second prefix" ] ||
  fail "left after uninstall: $(cd "$scratch/second prefix" && find . | sed 1d | tr '\n' ' ')"
left=$(cd "$stage" && find . | sort | tr '\n' ' ')
[ "$left" = ". ./usr ./usr/games " ] ||
  fail "left after uninstall: $left (only the folders there before may stay)"
[ -d "$state/zembrow" ] || fail "uninstall touched the per-user state folder"

echo "== all install checks passed"
