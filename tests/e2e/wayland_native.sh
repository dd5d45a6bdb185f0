#!/usr/bin/env bash
# The game on native Wayland under weston: the title exactly as on X11 under libdecor's
# title bar, a match played with taps (press and release together), the game standing
# still while another client has the keyboard, Esc ending it with status 0, and libdecor's
# own complaints kept in the log, off the player's terminal.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/weston.sh"
e2e_init "${@:1:4}"
wl_init "$5"

wl_start
work=$(e2e_new_workdir title)
wl_native_at_title "$work"
n=$E2E_GAME_N
e2e_game_running "$n" || e2e_fail "the game ended: $(e2e_stderr "$n")"
e2e_log "title found at $WL_GAME_X,$WL_GAME_Y"
# libdecor's title bar, 24 pixels above the picture, shows while the game rests at the
# title: where it is missing the desktop's background (0x203040) shows there instead.
bar_shows() {
  wl_shot_once "$E2E_TMP/bar.png" &&
    [ "$(e2e_pixel "$E2E_TMP/bar.png" $((WL_GAME_X + 8)) $((WL_GAME_Y - 12)))" != "32 48 64" ]
}
e2e_poll 5 bar_shows || e2e_fail "no title bar above the native window"

# --- a match with taps ----------------------------------------------------------------------
e2e_expected "$E2E_TMP/empty.ppm" ........ ........ ........ ........ ........ ........
e2e_expected "$E2E_TMP/one.ppm" ........ ........ ........ ........ ........ ..R.....
e2e_expected "$E2E_TMP/three.ppm" ........ ........ ........ ........ ..B..... ..R..R..
wl_tap_key z
wl_wait_picture empty "$E2E_TMP/empty.ppm"
wl_tap_cell 2 5
wl_wait_picture one "$E2E_TMP/one.ppm"
wl_tap_cell 2 4
sleep 0.1
wl_tap_cell 5 5
wl_wait_picture three "$E2E_TMP/three.ppm"
# A tap beside the board's playable cells (column 2's top is not playable) changes nothing.
wl_tap_cell 2 0
sleep 0.5
wl_wait_picture still-three "$E2E_TMP/three.ppm" 2

# A held Esc ends the match and then, still held at the title, the game.
wl_key Escape
status=$(e2e_wait_exit "$n" 10)
[ "$status" = 0 ] || e2e_fail "status $status after Esc in a match"

# --- standing still while another client has the keyboard ---------------------------------
# The title reads title2.png on every turn and notes in the log when that starts failing;
# standing still it reads nothing, so a picture removed meanwhile is noted only once the
# game has the keyboard again.
work=$(e2e_new_workdir title)
noted() { e2e_log_text "$work" | grep -c 'cannot load title2.png' || true; }
wl_native_at_title "$work" title-again
n=$E2E_GAME_N
wl_start_other
sleep 2  # the terminal opens and takes the keyboard
before=$(noted)
rm "$work/title2.png"
sleep 3
[ "$(noted)" = "$before" ] || e2e_fail "with another client focused, the title still read title2.png"
e2e_game_running "$n" || e2e_fail "the game ended while in the background"
wl_stop_other
wl_click 320 20  # the game takes the keyboard back; a click at the title does nothing
e2e_poll 10 eval '[ "$(noted)" -gt "$before" ]' ||
  e2e_fail "with the keyboard back, the title loop did not look for title2.png"

wl_key Escape
status=$(e2e_wait_exit "$n" 10)
[ "$status" = 0 ] || e2e_fail "status $status after Esc at the title"

# --- libdecor's own words --------------------------------------------------------------------
# libdecor that finds no plugin to draw a title bar with says so on stderr itself (as its
# plugin does when the compositor goes away under its first requests): that goes to the
# log, and the player's terminal stays ours.
work=$(e2e_new_workdir title)
mkdir "$E2E_TMP/no-plugins"
wl_start_native "$work" LIBDECOR_PLUGIN_DIR="$E2E_TMP/no-plugins"
n=$E2E_GAME_N
wl_wait_picture no-plugins "$E2E_SRC/assets/title2.png" 15
wl_click 320 20
wl_key Escape
status=$(e2e_wait_exit "$n" 10)
[ "$status" = 0 ] || e2e_fail "without libdecor's plugins: status $status"
[ -z "$(e2e_stderr "$n")" ] ||
  e2e_fail "without libdecor's plugins, stderr says: '$(e2e_stderr "$n")'"
e2e_log_text "$work" | grep -q "stderr: No plugins found" ||
  e2e_fail "libdecor's words are not in the log: $(e2e_log_text "$work")"
wl_stop_compositor

e2e_pass
