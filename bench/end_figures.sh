#!/usr/bin/env bash
# How the game ends under signals and scarce resources, for two builds side by side, each
# case run RUNS times on its own Xvfb and openbox: the exit status, how the log ends
# ("orderly": "Zembrow shut down" last; "watchdog": the watchdog's line last; "no end":
# a log without either; "no log") and the time from the signal or key to the exit.
# Printed, never asserted (tests/e2e/signal_storms.sh, stalled_title.sh and
# few_threads.sh hold what must hold).
#   bench/end_figures.sh OLD_GAME NEW_GAME [RUNS]    (ZEMBROW_END_CASES="storm ...": only those)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || {
  echo "usage: $0 OLD_GAME NEW_GAME [RUNS]" >&2
  exit 2
}
old=$(realpath "$1")
new=$(realpath "$2")
runs=${3:-3}
source "$root/tests/e2e/lib.sh"
e2e_init "$new" "$root" "${TMPDIR:-/tmp}/zembrow-end-figures"

runtime=$(e2e_new_runtime_dir)
# How game N's log ends.
log_end() {
  [ -e "$1/Log.txt" ] || {
    echo "no log"
    return
  }
  case $(e2e_last_log_line "$1") in
    "Zembrow shut down") echo orderly ;;
    "Zembrow shut down by the watchdog") echo watchdog ;;
    *) echo "no end" ;;
  esac
}
now_ms() { date +%s%3N; }
# ended N T0 SECONDS: waits (10 ms steps) for game N; prints "status|log end|ms", or
# kills it after SECONDS and prints "none in SECONDS s".
ended() {
  local n=$1 t0=$2 deadline
  deadline=$(($(now_ms) + $3 * 1000))
  while e2e_game_running "$n"; do
    if [ "$(now_ms)" -gt "$deadline" ]; then
      echo "none in $3 s"
      return
    fi
    sleep 0.01
  done
  echo "$(cat "$E2E_TMP/game$n.status")|$(log_end "$(readlink "$E2E_TMP/work$n")")|$(($(now_ms) - t0))"
}
launch() {
  local workdir=$1
  shift
  E2E_GAME="$game"
  E2E_GAME_PREFIX=(env --default-signal "$@")
  e2e_launch "$workdir" "$runtime"
  E2E_GAME_PREFIX=()
}
# --- the cases: each starts a game of $game and prints its outcome ------------------------

case_two_sigints() {
  launch "$(e2e_new_workdir title)"
  local t0
  t0=$(now_ms)
  kill -INT "$E2E_GAME_PID"
  sleep 0.01
  kill -INT "$E2E_GAME_PID" 2>/dev/null || true
  ended "$E2E_GAME_N" "$t0" 10
}
case_esc_and_sigterm() {
  launch "$(e2e_new_workdir title)"
  local t0
  t0=$(now_ms)
  timeout 5 xdotool key Escape &
  e2e_signal_storm TERM
  wait $! || true
  ended "$E2E_GAME_N" "$t0" 10
}
case_storm() {
  launch "$(e2e_new_workdir title)"
  local t0
  t0=$(now_ms)
  e2e_signal_storm HUP INT TERM
  ended "$E2E_GAME_N" "$t0" 10
}
case_sighup() {
  launch "$(e2e_new_workdir title)"
  local t0
  t0=$(now_ms)
  kill -HUP "$E2E_GAME_PID"
  ended "$E2E_GAME_N" "$t0" 10
}
# title2.png on a bindfs mount whose server is stopped before the game starts.
case_stalled_title() {
  command -v bindfs >/dev/null || {
    echo "no bindfs"
    return
  }
  local src="$E2E_TMP/pictures" mnt="$E2E_TMP/mount" workdir t0 out bindfs_pid
  mkdir -p "$src" "$mnt"
  cp "$root/assets/title2.png" "$src/"
  bindfs -f "$src" "$mnt" >/dev/null 2>&1 &
  bindfs_pid=$!
  e2e_poll 5 test -f "$mnt/title2.png" || {
    echo "cannot mount"
    return
  }
  workdir=$(e2e_new_workdir)
  ln -s "$mnt/title2.png" "$workdir/title2.png"
  kill -STOP "$bindfs_pid"
  E2E_GAME="$game"
  e2e_start_game "$workdir" "$runtime" env --default-signal
  e2e_poll 15 grep -qE 'fuse|request_wait' "/proc/$E2E_GAME_PID/task/$E2E_GAME_PID/wchan" || true
  t0=$(now_ms)
  kill -TERM "$E2E_GAME_PID"
  out=$(ended "$E2E_GAME_N" "$t0" 10)
  kill -CONT "$bindfs_pid"
  e2e_wait_exit "$E2E_GAME_N" 10 >/dev/null || true
  fusermount -u "$mnt" 2>/dev/null || umount "$mnt" 2>/dev/null || true
  e2e_stop_pid "$bindfs_pid"
  echo "$out"
}
# A refused second copy, SIGTERM 300 ms into its bring-forward wait (the X server
# stopped, so the wait lasts its full second).
case_refused_killed() {
  launch "$(e2e_new_workdir title)"
  local first=$E2E_GAME_N t0 out
  kill -STOP "$E2E_XVFB_PID"
  E2E_GAME="$game"
  e2e_start_game "$(e2e_new_workdir title)" "$runtime" env --default-signal
  sleep 0.3
  t0=$(now_ms)
  kill -TERM "$E2E_GAME_PID"
  out=$(ended "$E2E_GAME_N" "$t0" 10)
  kill -CONT "$E2E_XVFB_PID"
  e2e_quit_game "$first" >/dev/null || true
  echo "$out"
}
# limited CMD...: a game under a limit plays to a match and ends by Esc.
limited() {
  local workdir t0
  workdir=$(e2e_new_workdir title)
  [ "$(id -u)" != 0 ] || chown nobody "$workdir"
  E2E_GAME="$game"
  e2e_start_game "$workdir" "$runtime" "$@"
  if ! e2e_poll 10 e2e_window_or_exit "$E2E_GAME_N" || ! e2e_game_running "$E2E_GAME_N"; then
    echo "$(cat "$E2E_TMP/game$E2E_GAME_N.status" 2>/dev/null || echo "no window")|$(log_end "$workdir")|-"
    return
  fi
  sleep 1
  t0=$(now_ms)
  e2e_quit_game "$E2E_GAME_N" >/dev/null || true
  ended "$E2E_GAME_N" "$t0" 10
}
case_nproc_1() {
  if [ "$(id -u)" = 0 ]; then
    limited setpriv --reuid=nobody --regid=nogroup --clear-groups prlimit --nproc=1 --
  else
    limited prlimit --nproc=1 --
  fi
}
case_as_50mb() { limited prlimit --as=$((50000 * 1024)) --; }
case_as_70mb() { limited prlimit --as=$((70000 * 1024)) --; }
# The window closed as soon as it shows, while a cold font search (an empty font cache)
# runs.
case_close_cold_fonts() {
  local stamp conf
  stamp=$(date +%s%N)
  conf="$E2E_TMP/cold-$stamp.conf"
  printf '<?xml version="1.0"?>\n<fontconfig><dir>/usr/share/fonts</dir><include ignore_missing="yes">/etc/fonts/conf.d</include><cachedir>%s</cachedir></fontconfig>\n' \
    "$E2E_TMP/cold-cache-$stamp" >"$conf"
  close_at_once FONTCONFIG_FILE="$conf"
}
# The same with the system's warm font cache: what the close costs by itself.
case_close_warm_fonts() { close_at_once; }
close_at_once() {
  local t0 win
  E2E_GAME="$game"
  e2e_start_game "$(e2e_new_workdir title)" "$runtime" env --default-signal "$@"
  until win=$(xdotool search --onlyvisible --name '^Zembrow$' 2>/dev/null | head -n1) &&
    [ -n "$win" ]; do sleep 0.01; done
  t0=$(now_ms)
  timeout 5 wmctrl -i -c "$win"
  ended "$E2E_GAME_N" "$t0" 15
}
# SIGTERM at once after the exec (the start's first moments); "no log" is the right end.
case_early_sigterm() {
  local workdir t0 pid status=0
  workdir=$(e2e_new_workdir title)
  (cd "$workdir" && exec env --default-signal XDG_RUNTIME_DIR="$runtime" "$game" \
    >/dev/null 2>&1) &
  pid=$!
  until [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$game" ]; do :; done
  sleep 0.00$((10#$(date +%N) % 10))
  t0=$(now_ms)
  kill -TERM "$pid"
  wait "$pid" || status=$?
  echo "$status|$(log_end "$workdir")|$(($(now_ms) - t0))"
}

e2e_start_x
[ "$(id -u)" != 0 ] || {
  chmod 711 "$E2E_TMP"
  chown nobody "$runtime"
}

printf '\n%-34s | %-40s | %s\n' case "old: status|log end|ms per run" "new: status|log end|ms per run"
printf '%s\n' "$(printf '%.0s-' $(seq 120))"
for c in two_sigints esc_and_sigterm storm sighup stalled_title refused_killed nproc_1 \
  as_50mb as_70mb close_cold_fonts close_warm_fonts early_sigterm; do
  [ -z "${ZEMBROW_END_CASES:-}" ] || [[ " $ZEMBROW_END_CASES " == *" $c "* ]] || continue
  cells=()
  for game in "$old" "$new"; do
    results=()
    for i in $(seq "$runs"); do results+=("$("case_$c" 2>/dev/null | tail -n1)"); done
    cells+=("$(
      IFS=' '
      echo "${results[*]}"
    )")
  done
  printf '%-34s | %-40s | %s\n' "$c" "${cells[0]}" "${cells[1]}"
done
E2E_FAILED=0
