#!/usr/bin/env bash
# At rest the game sleeps: at the title, in an idle match, on the result screen, behind
# another window and minimised, none of its threads wakes while nothing happens. Counted
# as voluntary context switches of every thread (/proc/PID/task/*/status) over a few
# seconds with the mouse and keyboard left alone. The game makes none; the bound leaves
# room for a stray wake-up or two from the X server and the window manager, while a
# sleep that naps every 5 ms (some 200 a second) or even looks every 32 ms (some 30 a
# second) is far above it. A property, not a timing: the count does not depend on how
# loaded the machine is.
# A key or button held that changes nothing is rest as well: the game sleeps once two
# turns have seen it change nothing, and the release ends the sleep.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

SETTLE=1     # seconds after the last input before counting, at least
SETTLE_MAX=10  # seconds waited at most for a quiet second before counting
SPAN=3       # seconds counted
BOUND=6      # wake-ups allowed in SPAN seconds, all threads together

# Voluntary context switches, all threads: each is a sleep that something ended.
switches() {
  { cat /proc/"$1"/task/*/status 2>/dev/null || true; } |
    awk '/^voluntary_ctxt_switches:/ {n += $2} END {printf "%.0f\n", n}'
}

# Each thread's name and voluntary context switches, one thread a line.
per_thread() {
  local t
  for t in /proc/"$1"/task/*; do
    printf '%s(%s)=%s ' "$(cat "$t/comm" 2>/dev/null)" "${t##*/}" \
      "$(sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "$t/status" 2>/dev/null)"
  done
}

# settle: waits until a whole second has passed without a wake-up, or SETTLE_MAX seconds.
# What the start or the last input set going (the window manager's last words about a
# new window, a font search finishing) can come late on a loaded machine; a game that
# never rests gets no quiet second and is counted anyway.
settle() {
  local deadline before
  deadline=$(e2e_deadline "$SETTLE_MAX")
  sleep "$SETTLE"
  while [ "$(date +%s%3N)" -lt "$deadline" ]; do
    before=$(switches "$pid")
    sleep 1
    [ "$(switches "$pid")" = "$before" ] && return 0
  done
  return 0
}

# asleep WHERE: the game's wake-ups over SPAN seconds stay within the bound.
asleep() {
  local before after woken threads
  settle
  e2e_game_running "$n" || e2e_fail "$1: the game ended"
  before=$(switches "$pid")
  threads=$(per_thread "$pid")
  sleep "$SPAN"
  after=$(switches "$pid")
  e2e_game_running "$n" || e2e_fail "$1: the game ended"
  woken=$((after - before))
  [ "$woken" -le "$BOUND" ] ||
    e2e_fail "$1: $woken wake-ups in $SPAN s at rest (at most $BOUND allowed;" \
      "threads before: $threads; after: $(per_thread "$pid"))"
  e2e_log "$1: $woken wake-ups in $SPAN s"
}

# The title's watch wakes the game when the mount table changes, and other tests (or
# anything else on the machine) mount and unmount: the game runs in a mount namespace of
# its own, where their mounts do not reach it, wherever one can be made.
if unshare --mount --propagation private true 2>/dev/null; then
  E2E_GAME_PREFIX=(unshare --mount --propagation private)
elif unshare --mount --propagation private --map-current-user true 2>/dev/null; then
  E2E_GAME_PREFIX=(unshare --mount --propagation private --map-current-user)
else
  e2e_log "no mount namespace here: a mount elsewhere during a count wakes the game"
fi

E2E_XVFB_OPTIONS="-ardelay 3600000" e2e_start_x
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

# A button held on a cell that takes no piece (column 2's top) changes nothing: at rest
# too. Released and pressed again on a playable cell, it still places its piece.
read -r ox oy < <(e2e_client_origin "$win")
timeout 5 xdotool mousemove -- $((ox + 200)) $((oy + 40)) mousedown 1
asleep "a button held"
timeout 5 xdotool mouseup 1
e2e_place "$win" 2 5 "$E2E_BLUE" || e2e_fail "no piece after the held button's release"
# A key held (X, which a match ignores) changes nothing either. The X server repeats a
# held key some 25 times a second, each repeat an event that wakes the game for a moment
# (it takes it in and sleeps on, without a turn): the server's own cost, put off here
# (-ardelay, below) so that what is counted is the game's.
timeout 5 xdotool keydown x
asleep "a key held"
timeout 5 xdotool keyup x

read -r ox oy < <(e2e_client_origin "$win")
e2e_start_other_window $((ox + 20)) $((oy + 20))
e2e_activate "$E2E_OTHER_WIN" || e2e_fail "the other window did not take the focus"
asleep "a match behind another window"
e2e_activate "$win" || e2e_fail "the game did not get the focus back"
e2e_stop_other_window

e2e_red_wins_in_column_0 "$win" || e2e_fail "Red's winning moves did not show"
e2e_wait_pixel "$win" 200 260 "$E2E_TEAL" 1 && e2e_fail "no banner after Red's win"
asleep "the result screen"

status=$(e2e_quit_game "$n")
[ "$status" = 0 ] || e2e_fail "status $status after Esc"
e2e_pass
