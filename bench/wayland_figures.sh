#!/usr/bin/env bash
# The game at rest at the title on the ways of showing it: plain X11 (Xvfb with openbox),
# native Wayland and XWayland under weston, sway, mutter and KWin (each nested on Xvfb).
# For each, the share of one core the game's process used over 4 s and its voluntary
# context switches a second (every thread: the scheduler's nanosecond count and each
# thread's status), one second after the title shows. The ways alternate; medians at the end.
#   bench/wayland_figures.sh [build dir] [rounds]     (default: build, 3)
# ZEMBROW_FIGURES_GAME=path measures another build of the game with this build's tools.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
rounds=${2:-3}
cmake -S "$root" -B "$build" -DZEMBROW_TESTS=ON >/dev/null
cmake --build "$build" --target zembrow find_frame -j2 >/dev/null
source "$root/tests/e2e/lib.sh"
source "$root/tests/e2e/weston.sh"
e2e_init "${ZEMBROW_FIGURES_GAME:-$build/zembrow}" "$root" "$build/bench-output/wayland"
wl_init "$build/tests/e2e/find_frame"
# wl_init sets a compositor's own output size and user (sway: nobody, when run by root):
# it is called again for each compositor, from the same defaults.
default_w=$WL_LOGICAL_W default_h=$WL_LOGICAL_H

source "$root/bench/at_rest.sh"
# ZEMBROW_COMPOSITORS: the compositors to measure (weston sway mutter kwin by default;
# those not installed are left out).
compositors=()
for compositor in ${ZEMBROW_COMPOSITORS:-weston sway mutter kwin}; do
  command -v "${compositor/#kwin/kwin_wayland}" >/dev/null && compositors+=("$compositor")
done

# at_rest N LABEL ROUND: measures game N one second on.
declare -A fig
at_rest() {
  local n=$1 label=$2 r=$3 pid
  pid=$(cat "$E2E_TMP/game$n.pid")
  sleep 1
  read -r "fig[$label-cpu,$r]" "fig[$label-cs,$r]" < <(rest "$pid")
  e2e_log "$label round $r: ${fig[$label-cpu,$r]} % CPU, ${fig[$label-cs,$r]} switches/s"
}

for r in $(seq "$rounds"); do
  # Plain X11.
  e2e_start_x
  e2e_start_game "$(e2e_new_workdir title)" "$(e2e_new_runtime_dir)"
  win=$(e2e_wait_window "$E2E_GAME_N")
  e2e_wait_frame "x11-title-$r" "$win" "$root/assets/title2.png"
  at_rest "$E2E_GAME_N" x11 "$r"
  [ "$(e2e_quit_game "$E2E_GAME_N")" = 0 ] || e2e_fail "the game on X11 did not end with 0"
  e2e_stop_x

  # Native Wayland, then XWayland, under one compositor at a time. The time from the
  # start to the title found on screen includes the wait for a screenshot (weston's
  # take about 0.1 s, the host's under sway, mutter and KWin less).
  for compositor in "${compositors[@]}"; do
    WL_LOGICAL_W=$default_w WL_LOGICAL_H=$default_h
    wl_init "$build/tests/e2e/find_frame" "$compositor"
    wl_start
    for way in native xwayland; do
      label="$compositor-$way"
      start=$(date +%s%3N)
      "wl_start_$way" "$(e2e_new_workdir title)"
      wl_wait_picture "$label-title-$r" "$root/assets/title2.png" 15
      fig[$label-title,$r]=$(($(date +%s%3N) - start))
      at_rest "$E2E_GAME_N" "$label" "$r"
      wl_click 320 20 # the keyboard to the game (mutter does not always give it a new window)
      wl_key Escape
      [ "$(e2e_wait_exit "$E2E_GAME_N" 10)" = 0 ] || e2e_fail "the game on $label did not end with 0"
    done
    wl_stop_compositor
    e2e_stop_x
  done
done

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
echo
echo "At rest at the title, medians of $rounds (per second of the game's process, all threads),"
echo "and the time from the start to the title found on screen:"
printf '  %-18s %8s %14s %10s\n' "" "CPU %" "vol. switches" "title ms"
labels=(x11)
for compositor in "${compositors[@]}"; do labels+=("$compositor-native" "$compositor-xwayland"); done
for label in "${labels[@]}"; do
  cpus=() css=() titles=()
  for r in $(seq "$rounds"); do
    cpus+=("${fig[$label-cpu,$r]}")
    css+=("${fig[$label-cs,$r]}")
    titles+=("${fig[$label-title,$r]:--}")
  done
  printf '  %-18s %8s %14s %10s\n' "$label" "$(median "${cpus[@]}")" "$(median "${css[@]}")" \
    "$(median "${titles[@]}")"
done
E2E_FAILED=0
