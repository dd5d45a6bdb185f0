#!/usr/bin/env bash
# Figures of the real game under Xvfb with openbox, side by side with the floor (a bare
# SDL window uploading one 640x480 frame to its window surface at 60 Hz): CPU at the
# title before any match, in an idle match and on the result screen, each against the
# floor's; start to the title on screen against the floor's start to its first frame; Z
# press to the first match frame on screen (the first match, and X then Z after a decided
# one); peak resident memory. The two programs alternate; medians at the end.
#   bench/xvfb_figures.sh [build dir] [alternations]     (default: build, 3)
# ZEMBROW_FIGURES_GAME=path measures another build of the game (an older one, say) with
# this build's floor and watcher.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
rounds=${2:-3}
cmake -S "$root" -B "$build" -DZEMBROW_BENCH=ON >/dev/null
cmake --build "$build" --target zembrow zembrow_floor zembrow_watch -j2 >/dev/null
watch=$build/bench/zembrow_watch
floor=$build/bench/zembrow_floor
source "$root/tests/e2e/lib.sh"
e2e_init "${ZEMBROW_FIGURES_GAME:-$build/zembrow}" "$root" "$build/bench-output/xvfb"

e2e_start_x
convert "$root/assets/title2.png" -depth 8 "rgb:$E2E_TMP/title.rgb"
convert -size 640x480 xc:'#008080' -depth 8 "rgb:$E2E_TMP/floor.rgb"
game=$E2E_GAME
# Nanoseconds on a CPU, all threads: the scheduler's own count, finer than clock ticks
# (4 s at 100 ticks a second would give the floor's 2 % as 8 +- 1 ticks).
cpu_ns() { { cat /proc/"$1"/task/*/schedstat 2>/dev/null || true; } | awk '{n += $1} END {printf "%.0f\n", n}'; }

# cpu PID: the share of one core the process used over the next 4 s, in %.
cpu() {
  local t0 t1 w0 w1
  t0=$(cpu_ns "$1")
  w0=$(date +%s%N)
  sleep 4
  t1=$(cpu_ns "$1")
  w1=$(date +%s%N)
  echo "scale=2; 100 * ($t1 - $t0) / ($w1 - $w0)" | bc
}

# start PROGRAM NAME FRAME: starts it in a fresh folder and waits until its window shows
# FRAME. Sets WIN and START_MS (from just before the start to that frame on screen).
start() {
  local t0 t1
  E2E_GAME=$1
  t0=$(date +%s%3N)
  e2e_start_game "$(e2e_new_workdir title)" "$(e2e_new_runtime_dir)"
  read -r WIN t1 < <("$watch" first "$2" "$3") || e2e_fail "$2 never showed its first frame"
  START_MS=$((t1 - t0))
  e2e_poll 10 e2e_has_focus "$WIN" || e2e_fail "window $WIN did not get the keyboard focus"
}

declare -A fig
game_run() {
  local r=$1 pid
  start "$game" Zembrow "$E2E_TMP/title.rgb"
  pid=$E2E_GAME_PID
  fig[start,$r]=$START_MS
  sleep 1
  fig[title,$r]=$(cpu "$pid")
  fig[z1,$r]=$("$watch" key "$WIN" z)
  sleep 1
  fig[match,$r]=$(cpu "$pid")
  # Red takes column 0 from the bottom while Blue stacks column 1.
  for row in 5 4 3; do
    e2e_click_cell "$WIN" 0 "$row"
    e2e_click_cell "$WIN" 1 "$row"
  done
  e2e_click_cell "$WIN" 0 2
  sleep 1
  fig[result,$r]=$(cpu "$pid")
  e2e_key x
  fig[z2,$r]=$("$watch" key "$WIN" z)
  fig[rss,$r]=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  e2e_key Escape
  e2e_key Escape
  [ "$(e2e_wait_exit "$E2E_GAME_N" 10)" = 0 ] || e2e_fail "the game did not end with 0"
}
floor_run() {
  local r=$1 pid
  start "$floor" Floor "$E2E_TMP/floor.rgb"
  pid=$E2E_GAME_PID
  fig[fstart,$r]=$START_MS
  sleep 1
  fig[floor,$r]=$(cpu "$pid")
  fig[frss,$r]=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  e2e_key Escape
  [ "$(e2e_wait_exit "$E2E_GAME_N" 10)" = 0 ] || e2e_fail "the floor did not end with 0"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
column() { for r in $(seq "$rounds"); do echo "${fig[$1,$r]}"; done | median; }

e2e_log "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $(seq "$rounds"); do
  game_run "$r"
  floor_run "$r"
  e2e_log "round $r: game start ${fig[start,$r]} ms, title ${fig[title,$r]} %," \
    "match ${fig[match,$r]} %, result ${fig[result,$r]} %, Z ${fig[z1,$r]}/${fig[z2,$r]} ms," \
    "peak ${fig[rss,$r]} kB; floor start ${fig[fstart,$r]} ms, ${fig[floor,$r]} %"
done
e2e_log "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

f=$(column floor)
fs=$(column fstart)
echo
printf '%-40s %12s %12s %10s\n' "figure (median of $rounds)" "the game" "the floor" "ratio"
row() { printf '%-40s %12s %12s %10s\n' "$1" "$2" "$3" "$4"; }
ratio() { echo "scale=2; $1 / $2" | bc; }
for s in title result match; do
  case $s in
    title) label="CPU, title before any match (%)" ;;
    result) label="CPU, result screen (%)" ;;
    match) label="CPU, idle match (%)" ;;
  esac
  v=$(column "$s")
  row "$label" "$v" "$f" "$(ratio "$v" "$f")x"
done
v=$(column start)
row "start to first frame on screen (ms)" "$v" "$fs" "+$(echo "$v - $fs" | bc) ms"
row "Z to first match frame (ms)" "$(column z1)" "" ""
row "X, Z to first match frame again (ms)" "$(column z2)" "" ""
row "peak resident memory (kB)" "$(column rss)" "$(column frss)" ""
echo "(CPU: share of one core over 4 s, from /proc/PID/task/*/schedstat; the floor's start ends"
echo " at its first frame)"
e2e_pass
