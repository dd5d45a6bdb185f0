#!/usr/bin/env bash
# Fault drills against the real game on its own X server (Xvfb and openbox, through
# tests/e2e/lib.sh): killed in a match, minimised and unfocused in a match and at the
# title, closed by the window manager while in the background, title2.png changed under
# the running title loop, a planted Log.txt link, a title without its picture, and a
# damaged GIF as title2.png. Not part of the regular tests. Prints a table: drill, what
# was done, what held, figures. Exit status 1 when any drill did not hold.
#   bench/drills.sh [drill...]   build folder: $ZEMBROW_DRILLS_BUILD or build-soak
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEMBROW_DRILLS_BUILD:-$root/build-soak}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target zembrow >/dev/null

DRILLS=("$@")  # drill names (the drill_ functions below, without the prefix); default all

# shellcheck source=../tests/e2e/lib.sh
source "$root/tests/e2e/lib.sh"
# No expected-frame tool: every picture is compared with one taken from the game itself.
e2e_init "$build/zembrow" "$root" "$build/drills"

ROWS=()
FAULTS=0
DUMMY_PID=

# --- the table ------------------------------------------------------------------------

# row DRILL DONE HELD FIGURES: HELD is "yes" or a description of what broke.
row() {
  ROWS+=("$1|$2|$3|$4")
  [ "$3" = yes ] || FAULTS=$((FAULTS + 1))
  e2e_log "drill $1: held: $3; $4"
}

print_table() {
  local r drill done held figures
  printf '\n%-22s | %-62s | %-34s | %s\n' drill "what was done" "what held" figures
  printf '%s\n' "$(printf '%.0s-' $(seq 150))"
  for r in "${ROWS[@]}"; do
    IFS='|' read -r drill done held figures <<<"$r"
    printf '%-22s | %-62s | %-34s | %s\n' "$drill" "$done" "$held" "$figures"
  done
  echo
}

finish() {
  local status=$?
  [ -n "$DUMMY_PID" ] && e2e_stop_pid "$DUMMY_PID"
  print_table
  [ "$FAULTS" -gt 0 ] && echo "drills: $FAULTS drill(s) did not hold"
  e2e_cleanup
  return $status
}
trap finish EXIT

# --- helpers ----------------------------------------------------------------------------

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
fd_count() { find "/proc/$1/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }

# shot WINDOW FILE: the client area as PNG, retried while the window manager still
# animates a restore (a grab then comes out smaller than 640x480).
shot_ok() {
  timeout 10 import -window "$1" "png:$2" 2>/dev/null &&
    [ "$(identify -format '%wx%h' "$2" 2>/dev/null)" = 640x480 ]
}
shot() { e2e_poll 5 shot_ok "$1" "$2" || e2e_fail "no 640x480 screenshot of $1"; }

# pixel FILE X Y: "R G B" of one pixel.
pixel() {
  convert "$1" -crop "1x1+$2+$3" +repage -depth 8 \
    -format '%[fx:int(255*r+.5)] %[fx:int(255*g+.5)] %[fx:int(255*b+.5)]' info:
}

# wait_pixel WINDOW X Y "R G B" SECONDS: until the window shows that colour there.
wait_pixel() {
  local win=$1 x=$2 y=$3 want=$4 seconds=$5 shot="$E2E_TMP/wait_pixel.png"
  e2e_poll "$seconds" eval 'shot "$win" "$shot" && [ "$(pixel "$shot" "$x" "$y")" = "$want" ]'
}

# wait_same WINDOW PICTURE SECONDS: until the window shows exactly that picture; prints
# the count of differing pixels last seen.
wait_same() {
  local win=$1 picture=$2 seconds=$3 shot="$E2E_TMP/wait_same.png" deadline differing
  deadline=$(e2e_deadline "$seconds")
  while true; do
    shot "$win" "$shot"
    differing=$(e2e_differing "$shot" "$picture")
    [ "$differing" = 0 ] && break
    [ "$(date +%s%3N)" -gt "$deadline" ] && break
    sleep 0.1
  done
  echo "$differing"
}

cell_x() { echo $((40 + 80 * $1)); }
cell_y() { echo $((40 + 80 * $1)); }
RED="255 0 0"
BLUE="0 0 255"
TEAL="0 128 128"

# place WINDOW COLUMN ROW COLOUR: clicks the cell and waits for the piece.
place() {
  e2e_click_cell "$1" "$2" "$3"
  wait_pixel "$1" "$(cell_x "$2")" "$(cell_y "$3")" "$4" 5
}

# Red wins in column 0: R0 B1 R0 B1 R0 B1 R0.
red_wins_in_column_0() {
  place "$1" 0 5 "$RED" && place "$1" 1 5 "$BLUE" && place "$1" 0 4 "$RED" &&
    place "$1" 1 4 "$BLUE" && place "$1" 0 3 "$RED" && place "$1" 1 3 "$BLUE" &&
    place "$1" 0 2 "$RED"
}

start_match() {
  e2e_key z
  wait_pixel "$1" 10 10 "$TEAL" 5
}

hidden() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_HIDDEN; }
shown() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# A click and a key press at a screen position, whatever window is there.
screen_click() {
  timeout 5 xdotool mousemove -- "$1" "$2" sleep 0.05 mousedown 1 sleep 0.15 mouseup 1
  sleep 0.05
}

# A second X client to take the focus: xmessage at a screen position; sets DUMMY_WIN.
start_dummy() {
  xmessage -geometry "+$1+$2" -name zembrow-drill-dummy "another window" \
    >/dev/null 2>&1 &
  DUMMY_PID=$!
  e2e_poll 10 eval '[ -n "$(xdotool search --onlyvisible --classname zembrow-drill-dummy 2>/dev/null)" ]' ||
    e2e_fail "the dummy window did not appear"
  DUMMY_WIN=$(xdotool search --onlyvisible --classname zembrow-drill-dummy | head -n1)
}

stop_dummy() {
  e2e_stop_pid "$DUMMY_PID"
  DUMMY_PID=
}

# Ends the game from a match or the title with Esc presses; prints its exit status.
quit_game() {
  local n=$1 i
  for i in 1 2 3; do
    e2e_game_running "$n" || break
    e2e_key Escape
    sleep 0.3
  done
  e2e_wait_exit "$n" 10
}

log_lines() { iconv -f UTF-16 -t UTF-8 "$1" | wc -l; }

# --- the drills -----------------------------------------------------------------------

e2e_start_x 1024 768

drill_sigkill() {
  local work runtime n pid win status held=yes t0 ms
  work=$(e2e_new_workdir title)
  runtime=$(e2e_new_runtime_dir)
  e2e_start_game "$work" "$runtime"
  n=$E2E_GAME_N pid=$E2E_GAME_PID
  win=$(e2e_wait_window "$n")
  start_match "$win"
  place "$win" 3 5 "$RED"
  place "$win" 3 4 "$BLUE"
  kill -KILL "$pid"
  status=$(e2e_wait_exit "$n" 10)
  [ "$status" = 137 ] || held="killed game ended with $status"
  e2e_poll 10 eval '[ -z "$(e2e_zembrow_windows)" ]' || held="the killed game's window stayed"

  # The same folder and lock folder: the kernel dropped the lock with the process.
  t0=$(date +%s%3N)
  e2e_start_game "$work" "$runtime"
  n=$E2E_GAME_N
  win=$(e2e_wait_window "$n")
  ms=$(($(date +%s%3N) - t0))
  start_match "$win"
  local shot="$E2E_TMP/after_kill.png" empty=yes
  shot "$win" "$shot"
  [ "$(pixel "$shot" "$(cell_x 3)" "$(cell_y 5)")" = "$TEAL" ] || empty=no
  [ "$empty" = yes ] || held="the new match did not start empty"
  place "$win" 3 5 "$RED" || held="no move in the new match"
  status=$(quit_game "$n")
  [ "$status" = 0 ] || held="the new game ended with $status"
  row "SIGKILL in a match" "kill -KILL in a match with 2 pieces; start again in the same folder" \
    "$held" "killed: status 137; new window after ${ms} ms; new match empty, Red moves; exit $status"
}

drill_minimise() {
  local work runtime n pid win held=yes ox oy before differing ticks0 ticks1 status
  work=$(e2e_new_workdir title)
  runtime=$(e2e_new_runtime_dir)
  e2e_start_game "$work" "$runtime"
  n=$E2E_GAME_N pid=$E2E_GAME_PID
  win=$(e2e_wait_window "$n")
  read -r ox oy < <(e2e_client_origin "$win")
  start_match "$win"
  place "$win" 0 5 "$RED"
  place "$win" 1 5 "$BLUE"
  before="$E2E_TMP/minimise_before.png"
  shot "$win" "$before"

  timeout 5 xdotool windowminimize "$win"
  e2e_poll 5 hidden "$win" || held="the window did not minimise"
  ticks0=$(cpu_ticks "$pid")
  # Clicks where the cells were and Esc: nobody should see them.
  screen_click $((ox + 200)) $((oy + 440))
  screen_click $((ox + 280)) $((oy + 440))
  e2e_key Escape
  sleep 2
  ticks1=$(cpu_ticks "$pid")
  e2e_game_running "$n" || held="the game ended while minimised"

  timeout 10 xdotool windowactivate --sync "$win" || true
  e2e_poll 10 e2e_has_focus "$win" || held="the window did not come back"
  differing=$(wait_same "$win" "$before" 5)
  [ "$differing" = 0 ] || {
    held="after restoring, $differing pixels differ"
    e2e_save_mismatch minimise_match "$E2E_TMP/wait_same.png" "$before"
  }
  # The match goes on where it was: Red's move, in column 2 still empty.
  place "$win" 2 5 "$RED" || held="the third move did not show Red"
  place "$win" 2 4 "$BLUE" || held="the fourth move did not show Blue"
  status=$(quit_game "$n")
  [ "$status" = 0 ] || held="exit status $status"
  row "minimise in a match" "2 pieces; minimise; 2 clicks and Esc; restore; 2 more moves" \
    "$held" "restored frame differs in $differing px; CPU while minimised $((ticks1 - ticks0)) ticks in 2 s; exit $status"
}

# After a decided match the title loop draws into the hidden back screen and the last
# match frame stays in view until the window has to be repainted: then the back screen's
# content is shown, the title drawn over that last frame. Our title has no pure black,
# so that is exactly title2.png.
drill_minimise_after_match() {
  local work runtime n win held=yes ox oy before d1 d2 status
  work=$(e2e_new_workdir title)
  runtime=$(e2e_new_runtime_dir)
  e2e_start_game "$work" "$runtime"
  n=$E2E_GAME_N
  win=$(e2e_wait_window "$n")
  read -r ox oy < <(e2e_client_origin "$win")
  start_match "$win"
  red_wins_in_column_0 "$win"
  sleep 0.5
  before="$E2E_TMP/decided_before.png"
  shot "$win" "$before"
  [ "$(pixel "$before" 200 260)" != "$TEAL" ] || held="no banner"

  timeout 5 xdotool windowminimize "$win"
  e2e_poll 5 hidden "$win" || held="the window did not minimise"
  sleep 1
  timeout 10 xdotool windowactivate --sync "$win" || true
  e2e_poll 10 e2e_has_focus "$win" || held="the window did not come back"
  local title="$E2E_SRC/assets/title2.png"
  d1=$(wait_same "$win" "$title" 3)
  [ "$d1" = 0 ] || {
    held="restored: $d1 px differ"
    e2e_save_mismatch decided_restored "$E2E_TMP/wait_same.png" "$title"
  }
  start_dummy $((ox + 20)) $((oy + 20))
  timeout 10 xdotool windowactivate --sync "$DUMMY_WIN" || true
  sleep 1
  timeout 10 xdotool windowactivate --sync "$win" || true
  e2e_poll 10 e2e_has_focus "$win" || true
  d2=$(wait_same "$win" "$title" 3)
  [ "$d2" = 0 ] || {
    [ "$held" = yes ] && held="uncovered: $d2 px differ" || held="$held; uncovered: $d2 px differ"
    e2e_save_mismatch decided_uncovered "$E2E_TMP/wait_same.png" "$title"
  }
  stop_dummy
  status=$(quit_game "$n")
  row "repaint after a win" "Red wins; at the title minimise+restore, then cover+raise; the title shows" \
    "$held" "differing px: $d1 restored, $d2 uncovered; exit $status"
}

drill_focus() {
  local work runtime n pid win held=yes ox oy before differing status
  work=$(e2e_new_workdir title)
  runtime=$(e2e_new_runtime_dir)
  e2e_start_game "$work" "$runtime"
  n=$E2E_GAME_N pid=$E2E_GAME_PID
  win=$(e2e_wait_window "$n")
  read -r ox oy < <(e2e_client_origin "$win")
  start_match "$win"
  place "$win" 4 5 "$RED"
  place "$win" 4 4 "$BLUE"
  before="$E2E_TMP/focus_before.png"
  shot "$win" "$before"

  # Another client on top of the board's left part takes the focus.
  start_dummy $((ox + 20)) $((oy + 20))
  timeout 10 xdotool windowactivate --sync "$DUMMY_WIN" || true
  e2e_poll 5 e2e_has_focus "$DUMMY_WIN" || held="the other window did not take the focus"
  e2e_key Escape
  e2e_key x
  e2e_key z
  screen_click $((ox + 40)) $((oy + 60))  # on the other window
  sleep 1
  e2e_game_running "$n" || held="the game ended while in the background"

  timeout 10 xdotool windowactivate --sync "$win" || true
  e2e_poll 10 e2e_has_focus "$win" || held="the game did not get the focus back"
  differing=$(wait_same "$win" "$before" 5)
  [ "$differing" = 0 ] || {
    held="after refocusing, $differing pixels differ"
    e2e_save_mismatch focus_match "$E2E_TMP/wait_same.png" "$before"
  }
  place "$win" 4 3 "$RED" || held="the third move did not show Red"
  stop_dummy
  status=$(quit_game "$n")
  [ "$status" = 0 ] || held="exit status $status"
  row "focus away in a match" "2 pieces; xmessage over the board takes focus; Esc, X, Z; back" \
    "$held" "refocused frame differs in $differing px; exit $status"
}

# Closed by the window manager while the game waits in the background: unfocused in a
# match, and minimised at the title; twenty rounds of each, as a fault may show only
# sometimes.
drill_close_in_background() {
  local work runtime n win held=yes status round unfocused=() minimised=() bad=0 errors=""
  runtime=$(e2e_new_runtime_dir)
  for round in $(seq "${CLOSE_ROUNDS:-20}"); do
    work=$(e2e_new_workdir title)
    e2e_start_game "$work" "$runtime" >/dev/null
    n=$E2E_GAME_N
    win=$(e2e_wait_window "$n")
    start_match "$win"
    start_dummy 0 0
    timeout 10 xdotool windowactivate --sync "$DUMMY_WIN" 2>/dev/null || true
    e2e_poll 5 e2e_has_focus "$DUMMY_WIN" || held="the other window did not take the focus"
    timeout 5 wmctrl -i -c "$win"
    status=$(e2e_wait_exit "$n" 10)
    unfocused+=("$status")
    [ "$status" = 0 ] || { bad=$((bad + 1)); errors+=" $(head -c 300 "$E2E_TMP/game$n.err" | tr '\n' ' ')"; }
    stop_dummy

    work=$(e2e_new_workdir title)
    e2e_start_game "$work" "$runtime" >/dev/null
    n=$E2E_GAME_N
    win=$(e2e_wait_window "$n")
    timeout 5 xdotool windowminimize "$win"
    e2e_poll 5 hidden "$win" || held="the window did not minimise"
    timeout 5 wmctrl -i -c "$win"
    status=$(e2e_wait_exit "$n" 10)
    minimised+=("$status")
    [ "$status" = 0 ] || { bad=$((bad + 1)); errors+=" $(head -c 300 "$E2E_TMP/game$n.err" | tr '\n' ' ')"; }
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
  e2e_start_game "$work" "$runtime"
  n=$E2E_GAME_N pid=$E2E_GAME_PID
  win=$(e2e_wait_window "$n")
  [ "$(wait_same "$win" "$good" 5)" = 0 ] || held="the title was not shown"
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
    start_match "$win" || { held="no match after: $1"; return 1; }
    local empty="$E2E_TMP/responds.png"
    shot "$win" "$empty"
    [ "$(pixel "$empty" "$(cell_x 0)" "$(cell_y 5)")" = "$TEAL" ] ||
      { held="the match after $1 did not start empty"; return 1; }
    red_wins_in_column_0 "$win" || { held="the match after $1 did not play"; return 1; }
    e2e_game_running "$n" || { held="the game ended after: $1"; return 1; }
  }
  cd "$work"
  cp "$magenta" t.new && mv -f t.new title2.png
  wait_pixel "$win" 320 240 "255 0 255" 5 || held="a replaced picture was not shown"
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
  ticks0=$(cpu_ticks "$pid")
  sleep 2
  ticks=$(cpu_ticks "$pid")
  [ "$ticks" -gt "$ticks0" ] || held="the title loop stopped running"
  cp "$magenta" t.new && mv -f t.new title2.png
  # After a match the title goes to the hidden back screen, so the last match frame stays.
  sample "replaced again"
  cd "$root"
  status=$(quit_game "$n")
  [ "$status" = 0 ] || held="exit status $status"
  local reasons
  reasons=$(iconv -f UTF-16 -t UTF-8 "$work/Log.txt" | grep -c 'cannot load' || true)
  row "title2.png changed" "${#ops[@]} changes under the title loop; Z and a won match with a FIFO and a huge claim" \
    "$held" "VmRSS ${rss0}->${rss} KiB (max $max); fds ${fd0}->${fd} (max $fdmax); CPU $((ticks - ticks0)) ticks/2 s; $reasons failures logged; exit $status"
}

drill_log_link() {
  local work runtime n win held=yes victim sum0 sum1 status dangling
  work=$(e2e_new_workdir title)
  runtime=$(e2e_new_runtime_dir)
  victim="$E2E_TMP/victim.txt"
  printf 'precious, not a log\n' >"$victim"
  sum0=$(sha256sum "$victim" | cut -d' ' -f1)
  ln -s "$victim" "$work/Log.txt"
  e2e_start_game "$work" "$runtime"
  n=$E2E_GAME_N
  win=$(e2e_wait_window "$n")
  start_match "$win"
  status=$(quit_game "$n")
  sum1=$(sha256sum "$victim" | cut -d' ' -f1)
  [ "$sum0" = "$sum1" ] || held="the linked file changed"
  [ -L "$work/Log.txt" ] && held="Log.txt is still a link"
  [ "$(head -c 2 "$work/Log.txt" | od -An -tx1 | tr -d ' ')" = fffe ] || held="Log.txt has no BOM"
  # A dangling link: its target must not be created.
  work=$(e2e_new_workdir title)
  ln -s "$E2E_TMP/not-there.txt" "$work/Log.txt"
  e2e_start_game "$work" "$runtime"
  n=$E2E_GAME_N
  win=$(e2e_wait_window "$n")
  quit_game "$n" >/dev/null
  dangling=absent
  [ -e "$E2E_TMP/not-there.txt" ] && dangling=created && held="the dangling link's target was created"
  row "Log.txt link" "Log.txt -> another file (and -> nothing) before start; play; quit" \
    "$held" "target sha256 unchanged: $([ "$sum0" = "$sum1" ] && echo yes || echo no); dangling target $dangling; exit $status"
}

drill_log_without_title() {
  local work runtime n win held=yes lines bytes status
  work=$(e2e_new_workdir)
  runtime=$(e2e_new_runtime_dir)
  e2e_start_game "$work" "$runtime"
  n=$E2E_GAME_N
  win=$(e2e_wait_window "$n")
  local ticks0 ticks1
  ticks0=$(cpu_ticks "$E2E_GAME_PID")
  sleep 10
  ticks1=$(cpu_ticks "$E2E_GAME_PID")
  lines=$(log_lines "$work/Log.txt")
  bytes=$(stat -c %s "$work/Log.txt")
  status=$(quit_game "$n")
  [ "$status" = 0 ] || held="exit status $status"
  [ "$lines" -le 10 ] || held="$lines lines after 10 s"
  row "no title2.png, 10 s" "start without title2.png; wait 10 s at the title; read Log.txt" \
    "$held" "$lines lines, $bytes bytes after 10 s; CPU $((ticks1 - ticks0)) ticks in 10 s; exit $status"
}

drill_bad_gif() {
  local work runtime n win held=yes status
  work=$(e2e_new_workdir title)
  runtime=$(e2e_new_runtime_dir)
  e2e_start_game "$work" "$runtime"
  n=$E2E_GAME_N
  win=$(e2e_wait_window "$n")
  cp "$root/tests/fuzz/regressions/gif_lzw_code_past_table.gif" "$work/t.new"
  mv -f "$work/t.new" "$work/title2.png"
  sleep 2
  if e2e_game_running "$n"; then
    status=$(quit_game "$n")
    [ "$status" = 0 ] || held="exit status $status"
  else
    status=$(cat "$E2E_TMP/game$n.status")
    held="the game died (status $status)"
  fi
  row "damaged GIF title" "title2.png replaced by a 61-byte GIF (fuzz regression)" \
    "$held" "exit status $status"
}

if [ ${#DRILLS[@]} -eq 0 ]; then
  DRILLS=(sigkill minimise minimise_after_match focus close_in_background title_file log_link
    log_without_title bad_gif)
fi
for d in "${DRILLS[@]}"; do "drill_$d"; done

[ "$FAULTS" -eq 0 ] && E2E_FAILED=0
exit $((FAULTS > 0 ? 1 : 0))
