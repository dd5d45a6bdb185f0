#!/usr/bin/env bash
# At rest the game sleeps: at the title, in an idle match, on the result screen, behind
# another window and minimised, none of its threads wakes while nothing happens. Counted
# as voluntary context switches of every thread (/proc/PID/task/*/status) over a few
# seconds with the mouse and keyboard left alone. The game makes none; the bound leaves
# room for a stray wake-up or two from the X server and the window manager, while a
# sleep that naps every 5 ms (some 200 a second) or even looks every 32 ms (some 30 a
# second) is far above it. A property, not a timing: the count does not depend on how
# loaded the machine is.
# While input is held the game draws a frame every refresh instead, and each frame ends
# in the wait for the next refresh: one sleep a frame. Counted the same way with a
# button held, the wake-ups lie between a floor no paced game under any load goes below
# (5 frames a second) and twice the refresh rate; frames drawn without waiting (a busy
# loop) make almost none, a wait that naps far more.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

SETTLE=1     # seconds after the last input before counting
SPAN=3       # seconds counted
BOUND=6      # wake-ups allowed in SPAN seconds, all threads together

# Voluntary context switches, all threads: each is a sleep that something ended.
switches() {
  { cat /proc/"$1"/task/*/status 2>/dev/null || true; } |
    awk '/^voluntary_ctxt_switches:/ {n += $2} END {printf "%.0f\n", n}'
}

# asleep WHERE: the game's wake-ups over SPAN seconds stay within the bound.
asleep() {
  local before after woken
  sleep "$SETTLE"
  e2e_game_running "$n" || e2e_fail "$1: the game ended"
  before=$(switches "$pid")
  sleep "$SPAN"
  after=$(switches "$pid")
  e2e_game_running "$n" || e2e_fail "$1: the game ended"
  woken=$((after - before))
  [ "$woken" -le "$BOUND" ] ||
    e2e_fail "$1: $woken wake-ups in $SPAN s at rest (at most $BOUND allowed)"
  e2e_log "$1: $woken wake-ups in $SPAN s"
}

# The title picture's watch wakes the game when the mount table changes (a mount over
# the way to the picture may have come), and other tests and programs on the machine
# mount and unmount at any time: the game runs in a mount namespace of its own, which
# sees none of that.
if [ "$(id -u)" = 0 ]; then
  E2E_GAME_PREFIX=(unshare --mount --propagation private)
else
  E2E_GAME_PREFIX=(unshare --user --map-current-user --mount --propagation private)
fi
if ! "${E2E_GAME_PREFIX[@]}" true 2>/dev/null; then
  e2e_log "no mount namespace here: mounts made meanwhile elsewhere wake the game"
  E2E_GAME_PREFIX=()
fi

e2e_start_x
work=$(e2e_new_workdir title)
e2e_launch "$work" "$(e2e_new_runtime_dir)"
n=$E2E_GAME_N
pid=$E2E_GAME_PID
win=$E2E_WIN
e2e_wait_frame title "$win" "$E2E_SRC/assets/title2.png" 10
asleep "the title"

timeout 5 xdotool windowminimize "$win"
e2e_poll 5 e2e_hidden "$win" || e2e_fail "the window did not minimise"
asleep "minimised at the title"
e2e_activate "$win" || e2e_fail "the window did not come back from minimised"
e2e_wait_frame title-again "$win" "$E2E_SRC/assets/title2.png" 10

e2e_start_match "$win" || e2e_fail "Z did not start a match"
e2e_place "$win" 3 5 "$E2E_RED" || e2e_fail "no piece in the match"
asleep "an idle match"

# A button held on a cell that takes no piece (column 2's top): frames every refresh.
refresh=$(iconv -f UTF-16LE -t UTF-8 "$work/Log.txt" | tr -d '\r' |
  sed -n 's/.*video driver .*, refresh \([0-9]*\) Hz.*/\1/p' | tail -n1)
[ -n "$refresh" ] || e2e_fail "the log names no refresh rate"
read -r ox oy < <(e2e_client_origin "$win")
timeout 5 xdotool mousemove -- $((ox + 200)) $((oy + 40)) mousedown 1
sleep "$SETTLE"
before=$(switches "$pid")
sleep "$SPAN"
after=$(switches "$pid")
timeout 5 xdotool mouseup 1
held=$((after - before))
[ "$held" -ge $((5 * SPAN)) ] && [ "$held" -le $((2 * refresh * SPAN)) ] ||
  e2e_fail "a button held: $held wake-ups in $SPAN s at $refresh Hz (frames not paced)"
e2e_log "a button held: $held wake-ups in $SPAN s at $refresh Hz"

read -r ox oy < <(e2e_client_origin "$win")
e2e_start_other_window $((ox + 20)) $((oy + 20))
e2e_activate "$E2E_OTHER_WIN" || e2e_fail "the other window did not take the focus"
asleep "a match behind another window"
e2e_activate "$win" || e2e_fail "the game did not get the focus back"
e2e_stop_other_window

e2e_place "$win" 4 5 "$E2E_BLUE" || e2e_fail "no blue piece"
e2e_red_wins_in_column_0 "$win" || e2e_fail "Red's winning moves did not show"
e2e_wait_pixel "$win" 200 260 "$E2E_TEAL" 1 && e2e_fail "no banner after Red's win"
asleep "the result screen"

status=$(e2e_quit_game "$n")
[ "$status" = 0 ] || e2e_fail "status $status after Esc"
e2e_pass
