#!/usr/bin/env bash
# One copy at a time: a second start while one runs ends at once with status 255 and a
# message, without a window, and leaves the first one playing, however it is started; a
# copy on another display runs; a copy that was killed does not keep later ones out.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

e2e_start_x
runtime=$(e2e_new_runtime_dir)

e2e_launch "$(e2e_new_workdir title)" "$runtime"
first=$E2E_GAME_N
first_win=$E2E_WIN

e2e_start_game "$(e2e_new_workdir title)" "$runtime"
second=$E2E_GAME_N
# While the second copy lives (5 s at most), there is never more than the first window.
e2e_windows_stay "$second" "$first_win" e2e_zembrow_windows ||
  e2e_fail "windows: $(e2e_zembrow_windows)"
status=$(e2e_wait_exit "$second" 1)
[ "$status" = 255 ] || e2e_fail "the second copy ended with status $status"
stderr=$(e2e_stderr "$second")
e2e_log "second copy said: $stderr"
[ -n "$stderr" ] && [ "$(wc -l <<<"$stderr")" -eq 1 ] ||
  e2e_fail "want one line on stderr from the second copy, got: '$stderr'"
[ "$(e2e_zembrow_windows)" = "$first_win" ] || e2e_fail "windows: $(e2e_zembrow_windows)"

# However the second copy is started, it finds the first one on this display: the lock's
# place does not come from the environment, and every way of naming the display counts
# (a way this machine's Xlib cannot reach the display by opens no window: no display).
number=${DISPLAY#:}
other_runtime=$(e2e_new_runtime_dir)
ln -s "$runtime" "$E2E_TMP/runtime-link"
starts=(
  "XDG_RUNTIME_DIR unset|env -u XDG_RUNTIME_DIR"
  "another private XDG_RUNTIME_DIR|XDG_RUNTIME_DIR=$other_runtime"
  "XDG_RUNTIME_DIR through a link|XDG_RUNTIME_DIR=$E2E_TMP/runtime-link"
  "XDG_RUNTIME_DIR with a trailing slash|XDG_RUNTIME_DIR=$runtime/"
  "relative XDG_RUNTIME_DIR|XDG_RUNTIME_DIR=runtime"
  "another HOME|HOME=$other_runtime"
  "DISPLAY with a screen|DISPLAY=:$number.0"
  "DISPLAY unix:N|DISPLAY=unix:$number"
  "DISPLAY as the socket path|DISPLAY=/tmp/.X11-unix/X$number"
  "SDL_VIDEODRIVER=x11|SDL_VIDEODRIVER=x11"
)
for start in "${starts[@]}"; do
  read -r -a vars <<<"${start#*|}"
  e2e_start_game "$(e2e_new_workdir title)" "$runtime" "${vars[@]}"
  status=$(e2e_wait_exit "$E2E_GAME_N" 5)
  [ "$status" = 255 ] || e2e_fail "${start%%|*}: the second copy ended with status $status"
  said="another copy of Zembrow is already running"
  env "${vars[@]}" timeout 5 xdpyinfo >/dev/null 2>&1 || said="no display to open a window on"
  e2e_stderr "$E2E_GAME_N" | grep -q "$said" ||
    e2e_fail "${start%%|*}: the second copy said: $(e2e_stderr "$E2E_GAME_N")"
done
[ "$(e2e_zembrow_windows)" = "$first_win" ] || e2e_fail "windows: $(e2e_zembrow_windows)"

# A copy on another display runs beside the first.
E2E_SPAWNED_XVFB_PID=
trap 'e2e_stop_pid "$E2E_SPAWNED_XVFB_PID"; e2e_cleanup' EXIT
e2e_spawn_xvfb 800x600x24
display2=$E2E_SPAWNED_DISPLAY
e2e_start_game "$(e2e_new_workdir title)" "$runtime" DISPLAY="$display2"
beside=$E2E_GAME_N
e2e_poll 10 eval 'DISPLAY=$display2 xdotool search --onlyvisible --name "^Zembrow\$" >/dev/null 2>&1' ||
  e2e_fail "no window on $display2: $(e2e_stderr "$beside")"
sleep 1
e2e_game_running "$beside" || e2e_fail "the copy on $display2 ended: $(e2e_stderr "$beside")"
kill -TERM "$E2E_GAME_PID"
status=$(e2e_wait_exit "$beside" 10)
[ "$status" = 0 ] || e2e_fail "the copy on $display2 ended with status $status after SIGTERM"

# The first copy still plays: Z shows the empty board, Esc ends it.
e2e_game_running "$first" || e2e_fail "the first copy ended too"
e2e_poll 5 e2e_has_focus "$first_win" || e2e_fail "the first window lost the focus"
e2e_expected "$E2E_TMP/empty.ppm" ........ ........ ........ ........ ........ ........
e2e_key z
e2e_wait_frame first-copy-board "$first_win" "$E2E_TMP/empty.ppm"
e2e_key Escape
status=$(e2e_wait_exit "$first" 10)
[ "$status" = 0 ] || e2e_fail "the first copy ended with status $status after Esc"

# A copy killed outright leaves its lock file behind; the next start still succeeds.
e2e_launch "$(e2e_new_workdir title)" "$runtime"
killed=$E2E_GAME_N
lock=$(for fd in /proc/"$E2E_GAME_PID"/fd/*; do readlink "$fd"; done | grep '/zembrow\.x11-.*\.lock$' | head -n1 || true)
[ -n "$lock" ] || e2e_fail "the game holds no lock file"
e2e_log "lock file: $lock"
kill -KILL "$E2E_GAME_PID"
status=$(e2e_wait_exit "$killed" 10)
[ "$status" = 137 ] || e2e_fail "the killed copy ended with status $status"
[ -f "$lock" ] || e2e_fail "the lock file went away"
e2e_poll 10 eval '[ -z "$(e2e_zembrow_windows)" ]' || e2e_fail "the killed copy's window stayed"

e2e_launch "$(e2e_new_workdir title)" "$runtime"
e2e_key Escape
status=$(e2e_wait_exit "$E2E_GAME_N" 10)
[ "$status" = 0 ] || e2e_fail "the copy after the killed one ended with status $status"

e2e_pass
