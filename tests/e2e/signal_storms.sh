#!/usr/bin/env bash
# Signals that come together end the game in order all the same: two SIGINTs 10-100 ms apart,
# SIGTERMs all through an Esc's shutdown, and a storm of SIGHUP, SIGINT and SIGTERM. Each
# time: status 0, "Zembrow shut down" as the log's last line (the orderly end, not the
# watchdog's), the lock given back. And a SIGTERM in the first moments of a start never
# leaves a log that says "starting" and no end.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

runtime=$(e2e_new_runtime_dir)

# start_game: a game at the title with every signal's default handling (a shell starts
# background jobs with SIGINT ignored, and an ignored signal stays ignored). Sets workdir
# and lock.
start_game() {
  workdir=$(e2e_new_workdir title)
  E2E_GAME_PREFIX=(env --default-signal)
  e2e_launch "$workdir" "$runtime"
  E2E_GAME_PREFIX=()
  lock=$(e2e_held_lock "$E2E_GAME_N")
  [ -n "$lock" ] || e2e_fail "the game holds no lock"
}

# ended_in_order WHAT T0: the current game ended with status 0, the orderly end's line
# last in its log and its lock free; prints the time since T0 as a figure.
ended_in_order() {
  local what=$1 t0=$2 ms
  e2e_ended_in_order "$what" "$workdir" "$lock"
  ms=$((E2E_ENDED_MS - t0))
  e2e_log "$what: status 0, shut down in order, ended within $ms ms"
}

e2e_start_x

# The second one lands at some point of the end the first one started.
for gap in 0.01 0.05; do
  start_game
  t0=$(date +%s%3N)
  kill -INT "$E2E_GAME_PID"
  sleep "$gap"
  kill -INT "$E2E_GAME_PID" 2>/dev/null || true
  ended_in_order "two SIGINTs $gap s apart" "$t0"
done

# Esc and SIGTERMs at once: the signals go on all through the shutdown Esc starts.
for i in 1 2; do
  start_game
  t0=$(date +%s%3N)
  timeout 5 xdotool keydown Escape &
  e2e_signal_storm TERM
  wait $!
  timeout 5 xdotool keyup Escape
  ended_in_order "Esc, then SIGTERMs ($i)" "$t0"
done

start_game
t0=$(date +%s%3N)
e2e_signal_storm HUP INT TERM
ended_in_order "a storm of signals" "$t0"

# SIGTERM in the first moments: from the instant the game holds its signals (before its
# main), at 0 to 30 ms. It ends with 0 and either no log or one that ends in order.
taken_mask=$((1 << (15 - 1) | 1 << (2 - 1) | 1 << (1 - 1))) # TERM, INT, HUP
signals_taken() {
  local key value
  while read -r key value; do
    [ "$key" = SigBlk: ] && [ $((0x$value & taken_mask)) = $taken_mask ] && return 0
  done <"/proc/$1/status"
  return 1
} 2>/dev/null
for ms in 0 3 6 9 12 15 20 30; do
  workdir=$(e2e_new_workdir title)
  (cd "$workdir" && exec env --default-signal XDG_RUNTIME_DIR="$runtime" "$E2E_GAME" \
    >"$E2E_TMP/early.out" 2>&1) &
  pid=$!
  deadline=$(e2e_deadline 5)
  until signals_taken "$pid"; do
    [ "$(date +%s%3N)" -lt "$deadline" ] || e2e_fail "$ms ms: the game never took its signals"
  done
  sleep "0.$(printf %03d "$ms")"
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  [ "$status" = 0 ] || e2e_fail "SIGTERM $ms ms in: status $status"
  if [ -e "$workdir/Log.txt" ]; then
    case $(e2e_last_log_line "$workdir") in
      "Zembrow shut down" | "Zembrow shut down by the watchdog") ;;
      *) e2e_fail "SIGTERM $ms ms in: the log does not end: $(e2e_log_text "$workdir")" ;;
    esac
  fi
done
e2e_log "SIGTERM 0-30 ms into the start: status 0, no log or one that ends"

e2e_pass
