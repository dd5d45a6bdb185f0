#!/usr/bin/env bash
# Figures of the real game under Xvfb with openbox: time from start to the title picture
# on screen, CPU of an idle match (our plain window surface against SDL's accelerated
# path, which on a machine without a GPU uploads through a software GL), and peak
# resident memory through a short match.
#   bench/xvfb_figures.sh [build dir]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
cmake --build "$build" --target zembrow -j2 >/dev/null
source "$root/tests/e2e/lib.sh"
e2e_init "$build/zembrow" "$root" "$build/bench-output/xvfb"

e2e_start_x
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# One run: start, wait for the title, Z, idle SECONDS in the match, then Esc twice.
# Sets SHOWN_MS, CPU_PERCENT and PEAK_KB (run in this shell: the harness's exit trap must
# not fire in a subshell).
measure() {
  local seconds=$1
  shift
  local work runtime start shown id t0 t1 w0 w1 hwm
  work=$(e2e_new_workdir title)
  runtime=$(e2e_new_runtime_dir)
  start=$(date +%s%3N)
  e2e_start_game "$work" "$runtime" "$@"
  e2e_wait_window "$E2E_GAME_N" >"$E2E_TMP/window-id"
  id=$(cat "$E2E_TMP/window-id")
  e2e_poll 10 e2e_title_shown "$id" || e2e_fail "title picture not shown"
  shown=$(($(date +%s%3N) - start))
  e2e_key z
  sleep 1
  t0=$(cpu_ticks "$E2E_GAME_PID")
  w0=$(date +%s%3N)
  sleep "$seconds"
  t1=$(cpu_ticks "$E2E_GAME_PID")
  w1=$(date +%s%3N)
  for c in 0 1 2 3; do e2e_click_cell "$id" "$c" 5; done
  hwm=$(awk '/VmHWM/ {print $2}' "/proc/$E2E_GAME_PID/status")
  e2e_key Escape
  e2e_key Escape
  [ "$(e2e_wait_exit "$E2E_GAME_N" 10)" = 0 ] || e2e_fail "game did not end with 0"
  SHOWN_MS=$shown
  CPU_PERCENT=$(echo "scale=2; 100 * ($t1 - $t0) / $ticks * 1000 / ($w1 - $w0)" | bc)
  PEAK_KB=$hwm
}
e2e_title_shown() {
  e2e_shot "$1" "$E2E_TMP/title-shot.png"
  [ "$(e2e_differing "$E2E_TMP/title-shot.png" "$E2E_SRC/assets/title2.png")" = 0 ]
}

printf '%-34s %14s %12s %14s\n' "run" "title shown" "idle CPU" "peak RSS"
report() { printf '%-34s %11s ms %10s %% %11s kB\n' "$1" "$SHOWN_MS" "$CPU_PERCENT" "$PEAK_KB"; }
for i in 1 2 3; do
  measure 10
  report "window surface (ours), run $i"
  measure 10 SDL_FRAMEBUFFER_ACCELERATION=1
  report "SDL accelerated path, run $i"
done
echo "(title shown: from start to the first screenshot equal to title2.png, polled;"
echo " idle CPU: share of one core over 10 s of a match with no input, presenting at 60 Hz)"
e2e_pass
