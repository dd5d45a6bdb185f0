#!/usr/bin/env bash
# Without a display the game says so in one line on stderr and ends with status 255 at
# once, instead of running on where nobody can see it.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

# A display number nothing listens on: above those the tests' own X servers draw from.
unreachable=1000
while [ -e "/tmp/.X11-unix/X$unreachable" ] || [ -e "/tmp/.X$unreachable-lock" ]; do
  unreachable=$((unreachable + 1))
done

# name | environment of the game (DISPLAY, WAYLAND_DISPLAY and SDL_VIDEODRIVER are unset
# unless given here)
cases=(
  "no DISPLAY|"
  "empty DISPLAY|DISPLAY="
  "unreachable DISPLAY|DISPLAY=:$unreachable"
  "Wayland socket that does not exist|WAYLAND_DISPLAY=zembrow-e2e-no-such-socket"
)
for c in "${cases[@]}"; do
  name=${c%%|*}
  read -r -a vars <<<"${c#*|}"
  e2e_start_game "$(e2e_new_workdir title)" "$(e2e_new_runtime_dir)" "${vars[@]}"
  status=$(e2e_wait_exit "$E2E_GAME_N" 10)
  stderr=$(e2e_stderr "$E2E_GAME_N")
  e2e_log "$name: status $status, said: $stderr"
  [ "$status" = 255 ] || e2e_fail "$name: status $status"
  [ -n "$stderr" ] && [ "$(wc -l <<<"$stderr")" -eq 1 ] ||
    e2e_fail "$name: want one line on stderr, got: '$stderr'"
  grep -qi display <<<"$stderr" || e2e_fail "$name: the message does not name the display"
done

# The log names the SDL the game was built with (the headers pkg-config names) and the
# library it runs on, the file the dynamic linker finds; over SDL3 (sdl2-compat, which
# loads libSDL3 itself) also SDL3's version and file.
work=$(e2e_new_workdir)
e2e_start_game "$work" "$(e2e_new_runtime_dir)"
e2e_wait_exit "$E2E_GAME_N" 10 >/dev/null
sdl_line=$(iconv -f UTF-16LE -t UTF-8 "$work/Log.txt" | grep -E '^[0-9]+:'$'\t''SDL [0-9]' || true)
e2e_log "the log says: $sdl_line"
built=$(pkg-config --modversion sdl2)
library=$(realpath "$(ldd "$E2E_GAME" | awk '$1 == "libSDL2-2.0.so.0" { print $3 }')")
want="SDL $built at build time, [0-9]+\\.[0-9]+\\.[0-9]+ at run time \\($library\\)"
if grep -qa 'libSDL3\.so\.0' "$library"; then
  sdl3=$(realpath "$(/sbin/ldconfig -p | awk '$1 == "libSDL3.so.0" { print $NF; exit }')")
  want+=", over SDL 3\\.[0-9]+\\.[0-9]+ \\($sdl3\\)"
fi
grep -qE "^[0-9]+:"$'\t'"$want\$" <<<"$sdl_line" || e2e_fail "the log does not name the SDL in use: want /$want/"

e2e_pass
