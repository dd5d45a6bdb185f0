#!/usr/bin/env bash
# Without a display the game says so in one line on stderr and ends with status 255 at
# once, instead of running on where nobody can see it.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

# A display number nothing listens on.
unreachable=999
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

e2e_pass
