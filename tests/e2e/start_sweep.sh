#!/usr/bin/env bash
# The start, swept: SIGTERM, or the display server killed, at every 5 ms of the first
# 300 ms after exec and a few times later. Every end is 0, 1 or 255 with its line (0
# without a log when the signal came before the log opened; SIGTERM's own 143 only when it
# came before the game's signal handling began, before main), never a crash, a hang or an
# end past 1.5 s twice at the same delay (a row over it is run again: load can hold one
# end up, a start that waits for something does so again). Mode x11: SIGTERM and the X
# server killed, on Xvfb; mode wayland: weston killed, and SIGTERM, under a native game. Prints one row a start.
#   start_sweep.sh GAME SRC OUT FRAME_TOOL FIND_FRAME x11|wayland
source "$(dirname "$0")/lib.sh"
mode=${6:-x11}
if [ "$mode" = wayland ]; then
  source "$(dirname "$0")/weston.sh"
  e2e_init "${@:1:4}"
  wl_init "$5"
else
  e2e_init "${@:1:4}"
fi

DELAYS=($(seq 0 5 300) 400 600 1000)
BOUND_MS=1500 # from the signal or the kill to the end; generous for a loaded machine
ROWS=0
BAD=()
SLOW=()      # rows over the bound and otherwise right: each is run again (see the end)
AGAIN=0      # 1 while the slow rows run again
SLOWEST=0
declare -A ENDS # "what status" -> how many

ms_to_s() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }

# sweep_one WHAT DELAY_MS ACTION RUNTIME [VAR=VALUE...]: a game started in a fresh working
# folder; DELAY_MS after exec, "ACTION PID" (a function) hits it. Its end is checked, and a
# row printed: what, delay, status, time from the hit to the end, stderr, the log's end.
sweep_one() {
  local what=$1 delay=$2 action=$3 runtime=$4
  shift 4
  local work n pid hit ended status err last why= guard first
  work=$(e2e_new_workdir title)
  E2E_GAMES=$((E2E_GAMES + 1))
  n=$E2E_GAMES
  ln -s "$work" "$E2E_TMP/work$n"
  (
    cd "$work"
    exec env XDG_RUNTIME_DIR="$runtime" ${DISPLAY:+DISPLAY="$DISPLAY"} "$@" "$E2E_GAME" \
      >"$E2E_TMP/game$n.out" 2>"$E2E_TMP/game$n.err"
  ) &
  pid=$!
  echo "$pid" >"$E2E_TMP/game$n.pid"
  # The delay counts from the exec: until then the forked shell still has this script's
  # traps, and a signal would run its clean-up there (a loaded machine can hold it there
  # for many milliseconds).
  local i
  for i in $(seq 500); do
    [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == */bash ]] || break
    sleep 0.01
  done
  sleep "$(ms_to_s "$delay")"
  "$action" "$pid"
  hit=$(date +%s%3N)
  # A hang is ended after 5 s, and counted.
  sleep 5 &
  guard=$!
  status=0
  wait -n -p first "$pid" "$guard" || status=$?
  ended=$(date +%s%3N)
  local hung=
  if [ "$first" = "$guard" ]; then
    kill -KILL "$pid" 2>/dev/null || true
    status=0
    wait "$pid" 2>/dev/null || status=$?
    hung="still running 5 s after the hit"
  else
    stop_guard "$guard"
  fi
  echo "$status" >"$E2E_TMP/game$n.status"
  err=$(e2e_stderr "$n")
  last=$(e2e_last_log_line "$work" || true)
  local lines
  lines=$(grep -c . <<<"$err" || true)
  case $status in
    0)
      [ -z "$err" ] || why="0 with '$err' on stderr"
      case $last in "" | "Zembrow shut down" | "Zembrow shut down by the watchdog") ;;
        *) why="0, the log ending '$last'" ;;
      esac
      ;;
    1)
      [ "$err" = "zembrow: lost the connection to the display" ] || why="1 with '$err'"
      [ "$last" = "lost the connection to the display" ] || why="1, the log ending '$last'"
      ;;
    255)
      [ "$lines" = 1 ] && [[ $err == "zembrow: "* ]] || why="255 with '$err'"
      case $last in "" | "start-up failed") ;; *) why="255, the log ending '$last'" ;; esac
      ;;
    143)
      [ "$action" = term ] && [ -z "$last" ] || why="SIGTERM's default after the start"
      ;;
    *) why="status $status" ;;
  esac
  [ -z "$hung" ] || why=$hung
  if [ $((ended - hit)) -gt $BOUND_MS ] && [ -z "$why" ]; then
    # A machine under load can hold one end up; a start that waits for something before it
    # ends does so again at the same delay: slow twice is wrong.
    if [ "$AGAIN" = 0 ]; then
      SLOW+=("$delay")
    else
      why="ended $((ended - hit)) ms after the hit, and again"
    fi
  fi
  ROWS=$((ROWS + 1))
  local key="$what ${hung:+hung }$status"
  ENDS[$key]=$((${ENDS[$key]:-0} + 1))
  [ $((ended - hit)) -le "$SLOWEST" ] || SLOWEST=$((ended - hit))
  printf '%-10s %5s ms  status %3s%-5s %5s ms  %-48.48s | %s\n' "$what" "$delay" "$status" \
    "${hung:+ hung}" \
    $((ended - hit)) "${err:-(nothing)}" "${last:-(no log)}"
  [ -z "$why" ] || BAD+=("$what at $delay ms: $why")
  return 0
}

# stop_guard PID: ends the guard's sleep. Not before it runs sleep: until then the forked
# shell still has this script's traps, and a signal would run its clean-up there.
stop_guard() {
  local i
  for i in $(seq 200); do
    [[ $(readlink "/proc/$1/exe" 2>/dev/null) != */sleep ]] || break
    sleep 0.01
  done
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

term() { kill -TERM "$1" 2>/dev/null || true; }
kill_x() {
  kill -KILL "$SWEEP_XVFB" 2>/dev/null || true
  wait "$SWEEP_XVFB" 2>/dev/null || true
}
kill_compositor() {
  kill -KILL "$WL_COMP_PID" 2>/dev/null || true
  e2e_poll 10 test -f "$E2E_TMP/comp.status" || e2e_fail "weston still runs 10 s after SIGKILL"
  WL_COMP_PID=
}

# One row each: the game hit at DELAY ms after its exec.
x11_term() { sweep_one SIGTERM "$1" term "$runtime"; }
x11_kill() {
  e2e_spawn_xvfb 1024x768x24
  SWEEP_XVFB=$E2E_SPAWNED_XVFB_PID
  # In the sanitizer build, leak reports stay off for these: an X server killed during
  # SDL's start-up leaves libdbus's blocks, whose stacks end in the library SDL has
  # closed again, which no suppression can name. Every other check stays on.
  DISPLAY=$E2E_SPAWNED_DISPLAY sweep_one "X killed" "$1" kill_x "$runtime" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}
wl_kill() {
  wl_start
  DISPLAY=$WL_XDISPLAY sweep_one "weston" "$1" kill_compositor "$WL_RUNTIME" \
    WAYLAND_DISPLAY="$WL_SOCKET" SDL_VIDEODRIVER=wayland \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}
wl_term() {
  DISPLAY=$WL_XDISPLAY sweep_one "SIGTERM" "$1" term "$WL_RUNTIME" \
    WAYLAND_DISPLAY="$WL_SOCKET" SDL_VIDEODRIVER=wayland \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}
# sweep ROW DELAY...: the rows, then once more those that ended past the bound.
sweep() {
  local row=$1 delay
  shift
  SLOW=()
  for delay in "$@"; do "$row" "$delay"; done
  local slow=("${SLOW[@]}")
  [ ${#slow[@]} -eq 0 ] || e2e_log "$row: over ${BOUND_MS} ms at ${slow[*]} ms, run again"
  AGAIN=1
  for delay in "${slow[@]}"; do "$row" "$delay"; done
  AGAIN=0
}

if [ "$mode" = x11 ]; then
  e2e_start_x
  runtime=$(e2e_new_runtime_dir)
  sweep x11_term "${DELAYS[@]}"
  e2e_stop_pid "$E2E_WM_PID"
  e2e_stop_pid "$E2E_XVFB_PID"
  E2E_WM_PID= E2E_XVFB_PID=
  trap 'e2e_stop_pid "$SWEEP_XVFB"; e2e_cleanup' EXIT
  sweep x11_kill "${DELAYS[@]}"
else
  sweep wl_kill "${DELAYS[@]}"
  wl_start
  sweep wl_term "${DELAYS[@]}"
  wl_stop_compositor
fi

summary=
for key in "${!ENDS[@]}"; do summary+="${summary:+, }$key: ${ENDS[$key]}"; done
e2e_log "$ROWS starts ($summary), slowest end $SLOWEST ms after its hit, ${#BAD[@]} wrong"
[ ${#BAD[@]} -eq 0 ] || e2e_fail "$(printf '%s\n' "${BAD[@]}")"
e2e_pass
