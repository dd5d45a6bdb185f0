#!/usr/bin/env bash
# One game per desktop: on a Wayland desktop a native copy and an XWayland copy are the
# same game, whichever starts first. The second start ends with status 255 and one line,
# opens no window, and the first plays on.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/weston.sh"
e2e_init "${@:1:4}"
wl_init "$5"

wl_start
title="$E2E_SRC/assets/title2.png"
e2e_expected "$E2E_TMP/empty.ppm" ........ ........ ........ ........ ........ ........

# XWayland's windows named Zembrow.
x_windows() { DISPLAY=$WL_XDISPLAY xdotool search --name '^Zembrow$' 2>/dev/null || true; }

# one_copy FIRST SECOND: a copy on path FIRST, then one on path SECOND.
one_copy() {
  local first=$1 second=$2 label="$1 then $2" n m status err windows
  "wl_start_$first" "$(e2e_new_workdir title)"
  n=$E2E_GAME_N
  wl_wait_picture "$first-title" "$title" 15
  windows=$(x_windows)
  "wl_start_$second" "$(e2e_new_workdir title)"
  m=$E2E_GAME_N
  e2e_windows_stay "$m" "$windows" x_windows ||
    e2e_fail "$label: a second window on XWayland: $(x_windows)"
  status=$(e2e_wait_exit "$m" 1)
  err=$(e2e_stderr "$m")
  [ "$status" = 255 ] || e2e_fail "$label: the second copy ended with status $status: '$err'"
  [ "$(grep -c . <<<"$err")" = 1 ] && grep -q "another copy of Zembrow is already running" <<<"$err" ||
    e2e_fail "$label: the second copy said: '$err'"
  # The first still plays.
  e2e_game_running "$n" || e2e_fail "$label: the first copy ended: $(e2e_stderr "$n")"
  wl_click 320 20 # the keyboard back to the first copy, if the second start moved it
  wl_tap_key z
  wl_wait_picture "$label-board" "$E2E_TMP/empty.ppm"
  wl_key Escape
  status=$(e2e_wait_exit "$n" 10)
  [ "$status" = 0 ] || e2e_fail "$label: the first copy ended with status $status after Esc"
  e2e_log "$label: one copy"
}

one_copy native xwayland
one_copy xwayland native
wl_stop_compositor

e2e_pass
