#!/usr/bin/env bash
# Clean ends. SIGHUP (a closed terminal), SIGTERM and SIGINT end the game in order, during
# its start and at rest: the shutdown line in the log, status 0, the lock given back; a
# SIGHUP the game was started with ignored (nohup) stays ignored. When the X server goes
# away under the game (at the title, in a match, minimised) it ends at once with one line
# on stderr and in the log and status 1, and gives the lock back.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

runtime=$(e2e_new_runtime_dir)

e2e_start_x

# A shell starts its background jobs with SIGINT ignored (and SDL keeps an ignored SIGINT
# ignored): the game gets SIGINT's default back, as from a terminal.
for sig in HUP TERM INT; do
  workdir=$(e2e_new_workdir title)
  E2E_GAME_PREFIX=(env --default-signal="$sig")
  e2e_launch "$workdir" "$runtime"
  E2E_GAME_PREFIX=()
  lock=$(e2e_held_lock "$E2E_GAME_N")
  [ -n "$lock" ] || e2e_fail "SIG$sig: the game holds no lock"
  e2e_lock_free "$lock" && e2e_fail "SIG$sig: the lock is free while the game runs"
  # SIGHUP comes while the game starts; the others once it rests at the title, asleep on
  # the display, the picture's watch and the signals at once.
  if [ "$sig" != HUP ]; then
    e2e_wait_frame "title-$sig" "$E2E_WIN" "$E2E_SRC/assets/title2.png" 5
    sleep 0.5
  fi
  kill -"$sig" "$E2E_GAME_PID"
  # The orderly end's line last, not the watchdog's: the main thread was free.
  e2e_ended_in_order "SIG$sig" "$workdir" "$lock"
  e2e_log "SIG$sig: status 0, shut down in order"
done

# Started with SIGHUP ignored, as nohup does: a SIGHUP leaves it playing.
workdir=$(e2e_new_workdir title)
E2E_GAME_PREFIX=(env --ignore-signal=HUP)
e2e_launch "$workdir" "$runtime"
E2E_GAME_PREFIX=()
win=$E2E_WIN
kill -HUP "$E2E_GAME_PID"
sleep 1
e2e_game_running "$E2E_GAME_N" || e2e_fail "an ignored SIGHUP ended the game"
e2e_start_match "$win" || e2e_fail "no match after an ignored SIGHUP"
status=$(e2e_quit_game "$E2E_GAME_N")
[ "$status" = 0 ] || e2e_fail "status $status after Esc"
e2e_log "an ignored SIGHUP stays ignored"

# lose_display STATE: the X server is killed under a game at the title, in a match or
# minimised.
lose_display() {
  local state=$1 workdir win lock
  workdir=$(e2e_new_workdir title)
  e2e_launch "$workdir" "$runtime"
  win=$E2E_WIN
  lock=$(e2e_held_lock "$E2E_GAME_N")
  case $state in
    match) e2e_key z ;;
    minimised)
      xdotool windowminimize "$win"
      e2e_poll 5 e2e_hidden "$win" || e2e_fail "the window did not minimise"
      ;;
  esac
  sleep 0.5
  kill -KILL "$E2E_XVFB_PID"
  e2e_lost_its_display "display lost $state" "$workdir" "$lock" 5
  e2e_log "display lost $state: status 1, one line"
  wait "$E2E_XVFB_PID" 2>/dev/null || true
  e2e_stop_pid "$E2E_WM_PID"
}

lose_display title
e2e_start_x
lose_display match
e2e_start_x
lose_display minimised

e2e_pass
