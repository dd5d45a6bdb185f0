#!/usr/bin/env bash
# Never stuck at start or end. A game started at the same instant as its window manager
# (as a session's autostart does) shows its window, five starts in a row. A signal ends
# the game within a second with status 0, the shutdown line in the log and the lock given
# back, also while its start waits on a window manager that never answers (stopped), in
# order; and while the X server itself is stopped (every call to it blocked), by the
# watchdog.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

runtime=$(e2e_new_runtime_dir)

# Stops the window manager, and removes the check property it leaves on the root, so
# that e2e_wm_ready waits for the next one.
stop_wm() {
  e2e_stop_pid "$E2E_WM_PID"
  xprop -root -remove _NET_SUPPORTING_WM_CHECK
}

# A game window exists, shown or not.
e2e_window_made() { [ -n "$(xdotool search --name '^Zembrow$' 2>/dev/null)" ]; }

# ends_in_order SIG WORKDIR WHAT [LAST]: signals the current game; it must end within a
# few seconds with status 0, its lock free and LAST as its log's last line: the orderly
# end's (the default) where the main thread is free, the watchdog's where it is stalled.
ends_in_order() {
  local sig=$1 workdir=$2 what=$3 last=${4:-Zembrow shut down} lock t0 ms status
  lock=$(e2e_held_lock "$E2E_GAME_N")
  [ -n "$lock" ] || e2e_fail "$what: the game holds no lock"
  t0=$(date +%s%3N)
  kill -"$sig" "$E2E_GAME_PID"
  e2e_poll 5 test -f "$E2E_TMP/game$E2E_GAME_N.status" ||
    e2e_fail "$what: SIG$sig did not end the game within 5 s"
  ms=$(($(date +%s%3N) - t0))
  status=$(cat "$E2E_TMP/game$E2E_GAME_N.status")
  [ "$status" = 0 ] || e2e_fail "$what: SIG$sig gave status $status"
  [ "$(e2e_last_log_line "$workdir")" = "$last" ] ||
    e2e_fail "$what: the log does not end with '$last': $(e2e_log_text "$workdir")"
  e2e_lock_free "$lock" || e2e_fail "$what: the lock is still held"
  # The 5 s bound above is what this test holds (a game stuck in a library call never
  # ends without the watchdog); the time is a figure, printed here, as the machine that
  # runs the tests may be loaded: the watchdog itself ends the game 750 ms after the signal.
  e2e_log "$what: SIG$sig ended it in order in $ms ms"
}

e2e_start_xvfb

# Five starts at the same instant as the window manager.
for i in 1 2 3 4 5; do
  workdir=$(e2e_new_workdir title)
  e2e_start_wm
  e2e_start_game "$workdir" "$runtime"
  e2e_poll 15 e2e_wm_ready || e2e_fail "start $i: openbox did not take over within 15 s"
  e2e_poll 5 e2e_window_or_exit "$E2E_GAME_N" ||
    e2e_fail "start $i: no window within 5 s of the window manager being ready"
  e2e_game_running "$E2E_GAME_N" || e2e_fail "start $i: the game ended: $(e2e_stderr "$E2E_GAME_N")"
  ends_in_order TERM "$workdir" "start $i"
  stop_wm
done

# The window manager stopped: the map never comes while the game starts.
e2e_start_wm
e2e_poll 15 e2e_wm_ready || e2e_fail "openbox did not take over within 15 s"
kill -STOP "$E2E_WM_PID"
workdir=$(e2e_new_workdir title)
e2e_start_game "$workdir" "$runtime"
e2e_poll 10 e2e_window_made || e2e_fail "the game made no window"
sleep 0.5
e2e_any_window && e2e_fail "the window showed with the window manager stopped"
ends_in_order TERM "$workdir" "start waiting on a stopped window manager"
kill -CONT "$E2E_WM_PID"

# The X server stopped under a game at the title: whatever the game calls now blocks.
# (INT is asked for by its default handling: a shell starts background jobs with it
# ignored, and an ignored one stays ignored.)
for sig in TERM INT HUP; do
  workdir=$(e2e_new_workdir title)
  e2e_start_game "$workdir" "$runtime" env --default-signal=INT
  e2e_wait_window "$E2E_GAME_N" >/dev/null
  sleep 0.3
  kill -STOP "$E2E_XVFB_PID"
  ends_in_order "$sig" "$workdir" "X server stopped" "Zembrow shut down by the watchdog"
  kill -CONT "$E2E_XVFB_PID"
done

e2e_pass
