#!/usr/bin/env bash
# A compositor that goes away ends the game as a lost X server does: status 1, the one
# line "lost the connection to the display" on stderr and in the log, the lock given
# back. Natively when weston is killed; through XWayland when weston quits (and takes
# XWayland with it), with no text of Xlib's own on stderr.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/weston.sh"
e2e_init "${@:1:4}"
wl_init "$5"

# lose_compositor PATH SIGNAL STATE: the game on PATH (native or xwayland) at the title or
# in a match, then weston ends by SIGNAL.
lose_compositor() {
  local path=$1 signal=$2 state=$3 label="$1 $2 $3" work n lock
  wl_start
  work=$(e2e_new_workdir title)
  "wl_start_$path" "$work"
  n=$E2E_GAME_N
  wl_wait_picture "$path-title" "$E2E_SRC/assets/title2.png" 15
  lock=$(e2e_held_lock "$n")
  [ -n "$lock" ] || e2e_fail "$label: the game holds no lock"
  if [ "$state" = match ]; then
    e2e_expected "$E2E_TMP/empty.ppm" ........ ........ ........ ........ ........ ........
    wl_tap_key z
    wl_wait_picture "$path-match" "$E2E_TMP/empty.ppm"
  fi
  sleep 0.5
  wl_kill_compositor "$signal"
  e2e_lost_its_display "$label" "$work" "$lock" 10
  e2e_log "$label: status 1, one line, lock given back"
}

lose_compositor native KILL title
lose_compositor native KILL match
lose_compositor xwayland TERM title
lose_compositor xwayland TERM match

e2e_pass
