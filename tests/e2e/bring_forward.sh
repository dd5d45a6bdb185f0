#!/usr/bin/env bash
# A second start while the game is minimised behind another window: the second copy is
# refused (status 255, one line on stderr, no window of its own), and the running game's
# window comes forward, un-minimised and active, showing the match as it was.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

e2e_start_x
runtime=$(e2e_new_runtime_dir)
work=$(e2e_new_workdir title)
e2e_launch "$work" "$runtime"
first=$E2E_GAME_N
win=$E2E_WIN

# A match with two pieces: what the window must show again afterwards.
e2e_key z
e2e_click_cell "$win" 2 5
e2e_click_cell "$win" 4 5
e2e_expected "$E2E_TMP/board.ppm" ........ ........ ........ ........ ........ ..R.B...
e2e_wait_frame before "$win" "$E2E_TMP/board.ppm"

active() { xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p'; }
is_active() { [ "$(($(active)))" = "$1" ]; }
hidden() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_HIDDEN; }
iconic() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# Minimised, and another program's window in front with the focus.
timeout "$E2E_INPUT_TIMEOUT" xdotool windowminimize "$win"
e2e_poll 5 hidden "$win" || e2e_fail "the game's window did not minimise"
# (It ends with the X server.)
xmessage -name other -geometry 300x100+0+0 "another program" &
e2e_poll 10 eval 'other=$(xdotool search --class Xmessage 2>/dev/null | head -n1); [ -n "$other" ]' ||
  e2e_fail "the other window did not appear"
other=$(xdotool search --class Xmessage | head -n1)
e2e_poll 10 is_active "$other" || e2e_fail "the other window is not the active one"
iconic "$win" || e2e_fail "the game's window is not iconic before the second start"
e2e_log "game window $win minimised; $other active"

e2e_start_game "$(e2e_new_workdir title)" "$runtime"
second=$E2E_GAME_N
status=$(e2e_wait_exit "$second" 10)
[ "$status" = 255 ] || e2e_fail "the second copy ended with status $status, not 255"
stderr=$(e2e_stderr "$second")
[ "$(wc -l <<<"$stderr")" -eq 1 ] && [[ $stderr == zembrow:*"already running"* ]] ||
  e2e_fail "want the one refusal line on stderr, got: '$stderr'"
[ ! -e "$E2E_TMP/work$second/Log.txt" ] || e2e_fail "the second copy wrote a log"

# The first copy's window: shown, not hidden, the active one, focused, same match.
e2e_poll 5 is_active "$win" || e2e_fail "the game's window is not active: $(active)"
e2e_poll 5 viewable "$win" || e2e_fail "the game's window is not shown"
! hidden "$win" || e2e_fail "the game's window is still marked hidden"
e2e_poll 5 e2e_has_focus "$win" || e2e_fail "the game's window has not the keyboard focus"
[ "$(e2e_zembrow_windows)" = "$win" ] || e2e_fail "windows: $(e2e_zembrow_windows)"
e2e_wait_frame after "$win" "$E2E_TMP/board.ppm"
e2e_game_running "$first" || e2e_fail "the first copy ended"

# It plays on where it was: Red's move.
e2e_click_cell "$win" 3 5
e2e_expected "$E2E_TMP/board3.ppm" ........ ........ ........ ........ ........ ..RRB...
e2e_wait_frame third-move "$win" "$E2E_TMP/board3.ppm"
e2e_key Escape
status=$(e2e_wait_exit "$first" 10)
[ "$status" = 0 ] || e2e_fail "the game ended with status $status after Esc"
e2e_pass
