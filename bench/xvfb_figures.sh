#!/usr/bin/env bash
# Figures of the real game under Xvfb with openbox, side by side with two bare SDL windows:
# the floor (one 640x480 frame uploaded at 60 Hz) and the waiter (one frame, then asleep in
# SDL_WaitEvent, opened the way the game opens its window). For each:
#   - CPU (share of one core over 4 s, from the scheduler's nanoseconds of every thread in
#     /proc/PID/task/*/schedstat) and wake-ups per second (voluntary context switches of
#     every thread, /proc/PID/task/*/status, over the same 4 s) at rest: for the game at
#     the title before any match, in an idle match, on the result screen, minimised (at
#     the title), and at the title with a legal 4096x4096 noise picture (a ~50 MB PNG
#     made at run time); for the references at rest and minimised;
#   - start: from just before the exec to the first frame on screen (the title picture
#     for the game, teal for the references), polled the same way for all;
#   - title2.png renamed over at rest (the title before any match) to the new picture on
#     screen;
#   - Z to the first match frame on screen (the first match, and X then Z after a decided
#     one), and a click to its piece on screen;
#   - peak resident memory (VmHWM), also with the big picture.
# The programs alternate within each round; medians at the end. Figures are printed,
# never asserted.
#   bench/xvfb_figures.sh [build dir] [rounds] [start rounds]     (default: build, 3, 5)
# The rounds beyond [rounds], up to [start rounds], time the start only.
# ZEMBROW_FIGURES_GAME=path measures another build of the game (an older one, say) with
# this build's references and watcher; ZEMBROW_FIGURES_GAME="main=path1 branch=path2"
# measures several side by side in one run, each in its own column.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
rounds=${2:-3}
start_rounds=${3:-5}
[ "$start_rounds" -ge "$rounds" ] || start_rounds=$rounds
cmake -S "$root" -B "$build" -DZEMBROW_BENCH=ON >/dev/null
cmake --build "$build" --target zembrow zembrow_floor zembrow_waiter zembrow_watch -j2 >/dev/null
watch=$build/bench/zembrow_watch

# The programs measured: label=path; the games first, then the references.
source "$root/bench/games.sh"
figures_games xvfb_figures "$build/zembrow"
refs=(floor waiter)
path[floor]=$build/bench/zembrow_floor
path[waiter]=$build/bench/zembrow_waiter
labels+=("${refs[@]}")

source "$root/tests/e2e/lib.sh"
e2e_init "${path[${games[0]}]}" "$root" "$build/bench-output/xvfb"

e2e_start_x
convert "$root/assets/title2.png" -depth 8 "rgb:$E2E_TMP/title.rgb"
convert -size 640x480 xc:'#008080' -depth 8 "rgb:$E2E_TMP/teal.rgb"
convert -size 640x480 xc:magenta "PNG24:$E2E_TMP/magenta.png"
# The big title picture (tests/e2e/lib.sh); its top-left 640x480 is what the title shows.
e2e_big_title "$E2E_TMP/big.png"
convert "$E2E_TMP/big.png" -crop 640x480+0+0 +repage -depth 8 "rgb:$E2E_TMP/big.rgb"
e2e_log "big title picture: $(stat -c %s "$E2E_TMP/big.png") bytes"

source "$root/bench/at_rest.sh"

# start LABEL NAME FRAME [PICTURE]: starts the program in a fresh folder (holding PICTURE as
# title2.png, the game's own by default) and waits until its window shows FRAME. Sets
# PID, WIN, START_DIR (its folder) and START_MS (from just before the start to that frame
# on screen).
# The watcher runs before the program starts, so its own start is not timed.
start() {
  local t0 t1 dir watcher
  E2E_GAME=${path[$1]}
  dir=$(e2e_new_workdir title)
  START_DIR=$dir
  [ $# -lt 4 ] || cp "$4" "$dir/title2.png"
  "$watch" first "$2" "$3" >"$E2E_TMP/watch.out" &
  watcher=$!
  e2e_poll 10 grep -q '^ready$' "$E2E_TMP/watch.out" || e2e_fail "the watcher did not start"
  t0=$(date +%s%6N)
  e2e_start_game "$dir" "$(e2e_new_runtime_dir)"
  wait "$watcher" || e2e_fail "$1 never showed its first frame"
  read -r WIN t1 < <(sed -n 2p "$E2E_TMP/watch.out")
  START_MS=$(echo "scale=1; $t1 - $t0 / 1000" | bc)
  PID=$E2E_GAME_PID
  e2e_poll 10 e2e_has_focus "$WIN" || e2e_fail "window $WIN of $1 did not get the keyboard focus"
}

# stop LABEL: Esc until the program ends, which must be with 0.
stop() {
  [ "$(e2e_quit_game "$E2E_GAME_N")" = 0 ] || e2e_fail "$1 did not end with 0"
}

# minimised LABEL ROUND: minimises the window, takes the figures, brings it back.
minimised() {
  xdotool windowminimize "$WIN"
  e2e_poll 5 e2e_hidden "$WIN" || e2e_fail "$1 did not minimise"
  sleep 1
  read -r "fig[$1,cpu_min,$2]" "fig[$1,wake_min,$2]" < <(rest "$PID")
  e2e_activate "$WIN" || e2e_fail "$1 did not come back from minimised"
  sleep 1
}

declare -A fig lost
game_run() {
  local g=$1 r=$2 move c row colour
  start "$g" Zembrow "$E2E_TMP/title.rgb"
  fig[$g,start,$r]=$START_MS
  sleep 1
  read -r "fig[$g,cpu_title,$r]" "fig[$g,wake_title,$r]" < <(rest "$PID")
  cp "$E2E_TMP/magenta.png" "$START_DIR/title.new"
  fig[$g,swap,$r]=$("$watch" swap "$WIN" "$START_DIR/title.new" "$START_DIR/title2.png")
  sleep 1
  minimised "$g" "$r"
  fig[$g,z1,$r]=$("$watch" key "$WIN" z)
  sleep 1
  read -r "fig[$g,cpu_match,$r]" "fig[$g,wake_match,$r]" < <(rest "$PID")
  # Red takes column 0 from the bottom while Blue stacks column 1; the first piece is timed.
  fig[$g,click,$r]=$("$watch" click "$WIN" 40 440)
  # Each piece is waited for: a click lost would leave the match undecided and the timed
  # Z below with nothing to show.
  e2e_wait_pixel "$WIN" 40 440 "$E2E_RED" 5 || e2e_fail "$g: the timed click placed no piece"
  for move in "1 5 $E2E_BLUE" "0 4 $E2E_RED" "1 4 $E2E_BLUE" "0 3 $E2E_RED" "1 3 $E2E_BLUE" \
    "0 2 $E2E_RED"; do
    read -r c row colour <<<"$move"
    e2e_place "$WIN" "$c" "$row" "$colour" || {
      # Counted and said: a program that drops clicks is worth knowing about.
      lost[$g]=$((${lost[$g]:-0} + 1))
      e2e_log "$g: the click at $c,$row placed no piece; clicking again"
      e2e_place "$WIN" "$c" "$row" "$colour" || e2e_fail "$g: the piece at $c,$row did not show"
    }
  done
  sleep 1
  read -r "fig[$g,cpu_result,$r]" "fig[$g,wake_result,$r]" < <(rest "$PID")
  e2e_key x
  fig[$g,z2,$r]=$("$watch" key "$WIN" z)
  fig[$g,rss,$r]=$(awk '/VmHWM/ {print $2}' "/proc/$PID/status")
  stop "$g"

  start "$g" Zembrow "$E2E_TMP/big.rgb" "$E2E_TMP/big.png"
  fig[$g,start_big,$r]=$START_MS
  sleep 1
  read -r "fig[$g,cpu_big,$r]" "fig[$g,wake_big,$r]" < <(rest "$PID")
  fig[$g,rss_big,$r]=$(awk '/VmHWM/ {print $2}' "/proc/$PID/status")
  stop "$g"
}
ref_run() {
  local f=$1 r=$2
  start "$f" "${f^}" "$E2E_TMP/teal.rgb"
  fig[$f,start,$r]=$START_MS
  sleep 1
  read -r "fig[$f,cpu_title,$r]" "fig[$f,wake_title,$r]" < <(rest "$PID")
  minimised "$f" "$r"
  fig[$f,rss,$r]=$(awk '/VmHWM/ {print $2}' "/proc/$PID/status")
  stop "$f"
}
start_only() {
  local l=$1 r=$2
  if [ "$l" = floor ] || [ "$l" = waiter ]; then
    start "$l" "${l^}" "$E2E_TMP/teal.rgb"
  else
    start "$l" Zembrow "$E2E_TMP/title.rgb"
  fi
  fig[$l,start,$r]=$START_MS
  stop "$l"
}

e2e_log "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $(seq "$start_rounds"); do
  for l in "${labels[@]}"; do
    if [ "$r" -gt "$rounds" ]; then
      start_only "$l" "$r"
      e2e_log "round $r, $l: start ${fig[$l,start,$r]} ms"
    elif [ "$l" = floor ] || [ "$l" = waiter ]; then
      ref_run "$l" "$r"
      e2e_log "round $r, $l: start ${fig[$l,start,$r]} ms, at rest ${fig[$l,cpu_title,$r]} %" \
        "${fig[$l,wake_title,$r]}/s, minimised ${fig[$l,cpu_min,$r]} % ${fig[$l,wake_min,$r]}/s," \
        "peak ${fig[$l,rss,$r]} kB"
    else
      game_run "$l" "$r"
      e2e_log "round $r, $l: start ${fig[$l,start,$r]} ms; title ${fig[$l,cpu_title,$r]} %" \
        "${fig[$l,wake_title,$r]}/s, minimised ${fig[$l,cpu_min,$r]} % ${fig[$l,wake_min,$r]}/s," \
        "match ${fig[$l,cpu_match,$r]} % ${fig[$l,wake_match,$r]}/s, result" \
        "${fig[$l,cpu_result,$r]} % ${fig[$l,wake_result,$r]}/s; Z ${fig[$l,z1,$r]}/${fig[$l,z2,$r]} ms," \
        "click ${fig[$l,click,$r]} ms; peak ${fig[$l,rss,$r]} kB; big picture: start" \
        "${fig[$l,start_big,$r]} ms, ${fig[$l,cpu_big,$r]} % ${fig[$l,wake_big,$r]}/s, peak ${fig[$l,rss_big,$r]} kB"
    fi
  done
done
e2e_log "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# column LABEL FIGURE [ROUNDS]: the median over the rounds, or "-" where it was not taken.
column() {
  local n=${3:-$rounds}
  [ -n "${fig[$1,$2,1]+set}" ] || {
    echo -
    return
  }
  for r in $(seq "$n"); do echo "${fig[$1,$2,$r]}"; done | median
}

echo
echo "medians of $rounds rounds ($start_rounds for the start); load after: $(cut -d' ' -f1-3 /proc/loadavg)"
row() {
  local name=$1 what=$2 n=${3:-$rounds} l
  printf '%-44s' "$name"
  for l in "${labels[@]}"; do printf ' %10s' "$(column "$l" "$what" "$n")"; done
  echo
}
printf '%-44s' "figure"
for l in "${labels[@]}"; do printf ' %10s' "$l"; done
echo
row "CPU, title before any match (%)" cpu_title
row "wake-ups, title before any match (/s)" wake_title
row "CPU, result screen (%)" cpu_result
row "wake-ups, result screen (/s)" wake_result
row "CPU, idle match (%)" cpu_match
row "wake-ups, idle match (/s)" wake_match
row "CPU, minimised (%)" cpu_min
row "wake-ups, minimised (/s)" wake_min
row "CPU, title with 50 MB picture (%)" cpu_big
row "wake-ups, title with 50 MB picture (/s)" wake_big
row "start to first frame on screen (ms)" start "$start_rounds"
printf '%-44s' "start, beyond the waiter's (ms)"
waiter_start=$(column waiter start "$start_rounds")
for l in "${labels[@]}"; do
  printf ' %10s' "$(echo "$(column "$l" start "$start_rounds") - $waiter_start" | bc)"
done
echo
row "start to the 50 MB title on screen (ms)" start_big
row "title2.png renamed over at rest to screen (ms)" swap
row "Z to first match frame (ms)" z1
row "X, Z to first match frame again (ms)" z2
row "click to its piece on screen (ms)" click
printf '%-44s' "clicks that placed no piece (all rounds)"
for l in "${labels[@]}"; do
  case $l in floor | waiter) printf ' %10s' - ;; *) printf ' %10s' "${lost[$l]:-0}" ;; esac
done
echo
row "peak resident memory (kB)" rss
row "peak resident memory, 50 MB picture (kB)" rss_big
echo "(the references' resting figures are in the title rows: they have one resting state;"
echo " the game's start ends at the title picture on screen, the references' at their teal frame)"
e2e_pass
