#!/usr/bin/env bash
# Figures of the real game on its own X server (Xvfb and openbox, through
# tests/e2e/lib.sh) under faults: restarting after a kill in a match, CPU while
# minimised in a match, many closes by the window manager while in the background,
# memory and descriptors while title2.png is changed under the running title loop, and
# the log's growth without a title picture. What the game must do in these cases is
# asserted by the end-to-end tests (tests/e2e/background.sh, title_picture.sh,
# second_copy.sh); here each drill prints a table row, also when it fails. Exit status 1
# when any drill did not hold: the game ended wrongly, showed the wrong thing or stopped
# answering. A figure never fails a drill: one beyond its target is printed with "above
# target".
#   bench/drills.sh [drill...]   build folder: $ZEMBROW_DRILLS_BUILD or build-soak
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEMBROW_DRILLS_BUILD:-$root/build-soak}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target zembrow >/dev/null

DRILLS=("$@")  # drill names (the drill_ functions below, without the prefix); default all

# shellcheck source=../tests/e2e/lib.sh
source "$root/tests/e2e/lib.sh"
# No expected-frame tool: the pictures come from the game itself.
e2e_init "$build/zembrow" "$root" "$build/drills"

# --- the table ------------------------------------------------------------------------

# Rows go to a file: each drill runs in a subshell, so that a failing step ends only
# that drill.
ROWS_FILE=$E2E_TMP/rows
: >"$ROWS_FILE"

# row DRILL DONE HELD FIGURES: HELD is "yes" or a description of what broke.
row() {
  printf '%s|%s|%s|%s\n' "$1" "$2" "$3" "$4" >>"$ROWS_FILE"
  e2e_log "drill $1: held: $3; $4"
}

print_table() {
  local drill done held figures
  printf '\n%-22s | %-62s | %-34s | %s\n' drill "what was done" "what held" figures
  printf '%s\n' "$(printf '%.0s-' $(seq 150))"
  while IFS='|' read -r drill done held figures; do
    printf '%-22s | %-62s | %-34s | %s\n' "$drill" "$done" "$held" "$figures"
  done <"$ROWS_FILE"
  echo
}

faults() { [ -f "$ROWS_FILE" ] && awk -F'|' '$3 != "yes"' "$ROWS_FILE" | wc -l || echo 0; }

finish() {
  local status=$?
  print_table
  [ "$(faults)" -gt 0 ] && echo "drills: $(faults) drill(s) did not hold"
  e2e_cleanup
  return $status
}
trap finish EXIT

# --- helpers ----------------------------------------------------------------------------

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
fd_count() { find "/proc/$1/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
log_lines() { iconv -f UTF-16 -t UTF-8 "$1" | wc -l; }
cell_x() { echo $((40 + 80 * $1)); }
cell_y() { echo $((40 + 80 * $1)); }

# --- the drills -----------------------------------------------------------------------

drill_sigkill() {
  local work runtime n pid win status held=yes t0 ms
  work=$(e2e_new_workdir title)
  runtime=$(e2e_new_runtime_dir)
  e2e_launch "$work" "$runtime"
  n=$E2E_GAME_N pid=$E2E_GAME_PID
  win=$E2E_WIN
  e2e_start_match "$win"
  e2e_place "$win" 3 5 "$E2E_RED"
  e2e_place "$win" 3 4 "$E2E_BLUE"
  kill -KILL "$pid"
  status=$(e2e_wait_exit "$n" 10)
  [ "$status" = 137 ] || held="killed game ended with $status"
  e2e_poll 10 eval '[ -z "$(e2e_zembrow_windows)" ]' || held="the killed game's window stayed"

  # The same folder and lock folder: the kernel dropped the lock with the process.
  t0=$(date +%s%3N)
  e2e_launch "$work" "$runtime"
  n=$E2E_GAME_N
  win=$E2E_WIN
  ms=$(($(date +%s%3N) - t0))
  e2e_start_match "$win"
  local shot="$E2E_TMP/after_kill.png" empty=yes
  e2e_shot "$win" "$shot"
  [ "$(e2e_pixel "$shot" "$(cell_x 3)" "$(cell_y 5)")" = "$E2E_TEAL" ] || empty=no
  [ "$empty" = yes ] || held="the new match did not start empty"
  e2e_place "$win" 3 5 "$E2E_RED" || held="no move in the new match"
  status=$(e2e_quit_game "$n")
  [ "$status" = 0 ] || held="the new game ended with $status"
  row "SIGKILL in a match" "kill -KILL in a match with 2 pieces; start again in the same folder" \
    "$held" "killed: status 137; new window after ${ms} ms; new match empty, Red moves; exit $status"
}

# CPU of a match in front and minimised, 2 s each, side by side in one run.
drill_minimise() {
  local work runtime n pid win held=yes t0 t1 t2 t3 status
  work=$(e2e_new_workdir title)
  runtime=$(e2e_new_runtime_dir)
  e2e_launch "$work" "$runtime"
  n=$E2E_GAME_N pid=$E2E_GAME_PID
  win=$E2E_WIN
  e2e_start_match "$win" || e2e_fail "Z did not start a match"
  e2e_place "$win" 0 5 "$E2E_RED" || e2e_fail "no red piece"
  t0=$(cpu_ticks "$pid")
  sleep 2
  t1=$(cpu_ticks "$pid")
  timeout 5 xdotool windowminimize "$win"
  e2e_poll 5 e2e_hidden "$win" || e2e_fail "the window did not minimise"
  t2=$(cpu_ticks "$pid")
  sleep 2
  t3=$(cpu_ticks "$pid")
  e2e_game_running "$n" || held="the game ended while minimised"
  e2e_activate "$win" || held="the window did not come back"
  status=$(e2e_quit_game "$n")
  [ "$status" = 0 ] || held="exit status $status"
  row "minimise in a match" "1 piece; 2 s in front; minimise; 2 s; restore; Esc" \
    "$held" "CPU in 2 s: $((t1 - t0)) ticks in front, $((t3 - t2)) minimised ($(getconf CLK_TCK)/s); exit $status"
}

# Closed by the window manager while the game waits in the background: unfocused in a
# match, and minimised at the title; twenty rounds of each, as a fault may show only
# sometimes. The end-to-end test (tests/e2e/background.sh) runs three of the same.
drill_close_in_background() {
  local runtime held=yes round where unfocused=() minimised=() bad=0 errors=""
  runtime=$(e2e_new_runtime_dir)
  for round in $(seq "${CLOSE_ROUNDS:-20}"); do
    for where in unfocused minimised; do
      e2e_close_in_background "$where" "$runtime" >/dev/null
      if [ "$where" = unfocused ]; then
        unfocused+=("$E2E_CLOSE_STATUS")
      else
        minimised+=("$E2E_CLOSE_STATUS")
      fi
      [ "$E2E_CLOSE_STATUS" = 0 ] ||
        { bad=$((bad + 1)); errors+=" $(head -c 300 "$E2E_TMP/game$E2E_GAME_N.err" | tr '\n' ' ')"; }
    done
  done
  [ "$bad" -eq 0 ] || held="$bad of $((2 * round)) closes did not exit 0"
  [ -n "$errors" ] && e2e_log "close in background, stderr of the failed closes:$errors"
  row "close in background" "wmctrl -c x$round: unfocused in a match; minimised at the title" \
    "$held" "exit statuses unfocused: ${unfocused[*]}; minimised: ${minimised[*]}"
}

drill_title_file() {
  local work runtime n pid win held=yes rss0 rss max fd0 fd fdmax ticks0 ticks status op
  local good="$root/assets/title2.png" magenta="$E2E_TMP/magenta.png"
  convert -size 640x480 xc:magenta "PNG24:$magenta"
  work=$(e2e_new_workdir title)
  runtime=$(e2e_new_runtime_dir)
  e2e_launch "$work" "$runtime"
  n=$E2E_GAME_N pid=$E2E_GAME_PID
  win=$E2E_WIN
  e2e_wait_frame title "$win" "$good" 5
  sleep 1
  rss0=$(rss_kib "$pid") fd0=$(fd_count "$pid")
  max=$rss0 fdmax=$fd0
  local ops=()
  sample() {
    sleep 1
    e2e_game_running "$n" || { held="the game ended after: $1"; return 1; }
    rss=$(rss_kib "$pid") fd=$(fd_count "$pid")
    [ "$rss" -gt "$max" ] && max=$rss
    [ "$fd" -gt "$fdmax" ] && fdmax=$fd
    ops+=("$1")
  }
  # Z still starts a match (after a decided one, X first) and the match plays to a win;
  # Esc is pressed at the end. An Esc held in a match would also reach the title loop
  # and end the program, so matches here end by a win.
  responds() {
    [ "$2" = again ] && e2e_key x
    e2e_start_match "$win" || { held="no match after: $1"; return 1; }
    local empty="$E2E_TMP/responds.png"
    e2e_shot "$win" "$empty"
    [ "$(e2e_pixel "$empty" "$(cell_x 0)" "$(cell_y 5)")" = "$E2E_TEAL" ] ||
      { held="the match after $1 did not start empty"; return 1; }
    e2e_red_wins_in_column_0 "$win" || { held="the match after $1 did not play"; return 1; }
    e2e_game_running "$n" || { held="the game ended after: $1"; return 1; }
  }
  cd "$work"
  cp "$magenta" t.new && mv -f t.new title2.png
  e2e_wait_pixel "$win" 320 240 "255 0 255" 5 || held="a replaced picture was not shown"
  sample "replaced"
  rm title2.png && sample "removed"
  mkdir title2.png && sample "a folder"
  rmdir title2.png && mkfifo title2.png && sample "a FIFO"
  responds "a FIFO" first || true
  rm title2.png
  head -c 60000 "$good" >title2.png && sample "cut to 60000 bytes"
  head -c 67 "$root/tests/fuzz/regressions/png_cut_after_trns_data.png" >title2.png &&
    sample "cut after a tRNS chunk"
  cp "$good" title2.png && truncate -s 0 title2.png && sample "truncated to 0 in place"
  cp "$good" title2.png && truncate -s 100 title2.png && sample "truncated to 100 in place"
  cp "$root/tests/fuzz/corpus/png_huge_dims.png" title2.png && sample "claims 100000x100000"
  responds "claims 100000x100000" again || true
  # The title at rest sleeps until something happens: no CPU at all is the expected
  # figure. That it still answers was seen just above.
  ticks0=$(cpu_ticks "$pid")
  sleep 2
  ticks=$(cpu_ticks "$pid")
  cp "$magenta" t.new && mv -f t.new title2.png
  # After a match the title goes to the hidden back screen, so the last match frame stays.
  sample "replaced again"
  cd "$root"
  status=$(e2e_quit_game "$n")
  [ "$status" = 0 ] || held="exit status $status"
  local reasons
  reasons=$(iconv -f UTF-16 -t UTF-8 "$work/Log.txt" | grep -c 'cannot load' || true)
  row "title2.png changed" "${#ops[@]} changes under the title loop; Z and a won match with a FIFO and a huge claim" \
    "$held" "VmRSS ${rss0}->${rss} KiB (max $max); fds ${fd0}->${fd} (max $fdmax); CPU $((ticks - ticks0)) ticks/2 s; $reasons failures logged; exit $status"
}

drill_log_without_title() {
  local work runtime n win held=yes lines bytes status
  work=$(e2e_new_workdir)
  runtime=$(e2e_new_runtime_dir)
  e2e_launch "$work" "$runtime"
  n=$E2E_GAME_N
  win=$E2E_WIN
  local ticks0 ticks1
  ticks0=$(cpu_ticks "$E2E_GAME_PID")
  sleep 10
  ticks1=$(cpu_ticks "$E2E_GAME_PID")
  lines=$(log_lines "$work/Log.txt")
  bytes=$(stat -c %s "$work/Log.txt")
  status=$(e2e_quit_game "$n")
  [ "$status" = 0 ] || held="exit status $status"
  # A missing picture is noted once, not once a turn: a few lines in all.
  local target="target at most 10"
  [ "$lines" -le 10 ] || target+=": above target"
  row "no title2.png, 10 s" "start without title2.png; wait 10 s at the title; read Log.txt" \
    "$held" "$lines lines ($target), $bytes bytes after 10 s; CPU $((ticks1 - ticks0)) ticks in 10 s; exit $status"
}

e2e_start_x 1024 768

if [ ${#DRILLS[@]} -eq 0 ]; then
  DRILLS=(sigkill minimise close_in_background title_file log_without_title)
fi
for d in "${DRILLS[@]}"; do
  rm -f "$E2E_TMP/failure"
  rows_before=$(wc -l <"$ROWS_FILE")
  status=0
  ("drill_$d") || status=$?
  # A drill cut short by a failing step still gets its row.
  if [ "$(wc -l <"$ROWS_FILE")" -eq "$rows_before" ]; then
    row "$d" "(cut short)" "failed with status $status: $(cat "$E2E_TMP/failure" 2>/dev/null)" ""
  fi
  e2e_stop_other_window
done

if [ "$(faults)" -eq 0 ]; then E2E_FAILED=0; fi
exit $(($(faults) > 0 ? 1 : 0))
