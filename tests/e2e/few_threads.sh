#!/usr/bin/env bash
# No thread or process to spare is no reason to end: with RLIMIT_NPROC at 1 (no thread,
# no child can be made) and with 50 MB of address space, the game shows its window,
# plays a match to its result with the banner's text, ends by Esc with status 0, and says
# once on stderr and in its log what it does without; a signal still ends it in order.
# (Root is not held to RLIMIT_NPROC: as root the limited game runs as nobody.)
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

runtime=$(e2e_new_runtime_dir)

e2e_start_x

# The game under each limit; as root, RLIMIT_NPROC needs another user, whose folders the
# game must reach.
nproc=(prlimit --nproc=1 --)
if [ "$(id -u)" = 0 ]; then
  chmod 711 "$E2E_TMP"
  runtime=$(e2e_new_runtime_dir)
  chown nobody "$runtime"
  nproc=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${nproc[@]}")
  e2e_game_for_nobody
fi

# said_once WORKDIR N TEXT: TEXT on game N's stderr and in its log, once each.
said_once() {
  local in_err in_log
  in_err=$(e2e_stderr "$2" | grep -c "$3" || true)
  in_log=$(e2e_log_text "$1" | grep -c "$3" || true)
  [ "$in_err" = 1 ] && [ "$in_log" = 1 ] ||
    e2e_fail "'$3': $in_err times on stderr, $in_log in the log: $(e2e_stderr "$2")"
}

# AddressSanitizer reserves terabytes of address space for itself: a sanitizer build
# cannot start under an address-space limit at all; and its leak check at the end needs a
# thread of its own, which RLIMIT_NPROC 1 does not give, so it is off there.
limits=(nproc address)
# (ldd's whole output first: grep -q leaving at the first match can end ldd by SIGPIPE,
# which pipefail would take for "no sanitizer".)
if grep -q libasan <<<"$(ldd "$E2E_GAME")"; then
  limits=(nproc)
  nproc=(env ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "${nproc[@]}")
  e2e_log "a sanitizer build: the address-space limit is left out, and the leak check"
fi

for limit in "${limits[@]}"; do
  workdir=$(e2e_new_workdir title)
  [ "$(id -u)" != 0 ] || chown nobody "$workdir"
  if [ $limit = nproc ]; then E2E_GAME_PREFIX=("${nproc[@]}"); else
    E2E_GAME_PREFIX=(prlimit --as=$((50000 * 1024)) --)
  fi
  e2e_launch "$workdir" "$runtime"
  E2E_GAME_PREFIX=()
  n=$E2E_GAME_N
  win=$E2E_WIN
  e2e_start_match "$win" || e2e_fail "$limit: Z did not start a match"
  e2e_red_wins_in_column_0 "$win" || e2e_fail "$limit: Red's winning moves did not show"
  e2e_poll 5 eval 'e2e_shot "$win" "$E2E_TMP/result.png" &&
    e2e_colours "$E2E_TMP/result.png" 130 200 639 309 | grep -q " 215 0 58$"' ||
    e2e_fail "$limit: no banner text after Red's win"
  status=$(e2e_quit_game "$n")
  [ "$status" = 0 ] || e2e_fail "$limit: status $status after Esc: $(e2e_stderr "$n")"
  [ "$(e2e_last_log_line "$workdir")" = "Zembrow shut down" ] ||
    e2e_fail "$limit: the log does not end in order: $(e2e_log_text "$workdir")"
  if [ $limit = nproc ]; then
    said_once "$workdir" "$n" "cannot start the thread that receives signals"
    said_once "$workdir" "$n" "cannot search for the font in the background"
  fi
  e2e_log "$limit: played to the result, status 0 after Esc"
done

# Without the receiving thread a signal still ends the game in order.
workdir=$(e2e_new_workdir title)
[ "$(id -u)" != 0 ] || chown nobody "$workdir"
E2E_GAME_PREFIX=(env --default-signal "${nproc[@]}")
e2e_launch "$workdir" "$runtime"
E2E_GAME_PREFIX=()
kill -TERM "$E2E_GAME_PID"
status=$(e2e_wait_exit "$E2E_GAME_N" 5)
[ "$status" = 0 ] || e2e_fail "SIGTERM without the thread: status $status"
[ "$(e2e_last_log_line "$workdir")" = "Zembrow shut down" ] ||
  e2e_fail "SIGTERM without the thread: the log does not end in order: $(e2e_log_text "$workdir")"
e2e_log "SIGTERM without the receiving thread: status 0, in order"

e2e_pass
