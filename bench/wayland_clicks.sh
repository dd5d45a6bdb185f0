#!/usr/bin/env bash
# Clicks on native Wayland in quick succession, as a player makes them: matches of six
# clicks on columns 0,1,0,1,0,1, each 0.1 s after the pointer's move, under a compositor
# nested on Xvfb. After each match's six clicks the board is compared with the six
# pieces it should show; then a seventh click ends the match and X re-arms play. The
# game runs with WAYLAND_DEBUG=1, and from its protocol trace comes the time from each
# press reaching the game to the game's next commit of a surface.
#   bench/wayland_clicks.sh [build dir] [compositor] [rounds] [busy loops]
#                                                    (default: build, mutter, 10, 0)
# Busy loops are shell loops spinning beside the game, on the CPUs this script may use.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
compositor=${2:-mutter}
rounds=${3:-10}
busy=${4:-0}
cmake -S "$root" -B "$build" -DZEMBROW_TESTS=ON >/dev/null
cmake --build "$build" --target zembrow find_frame expected_frame -j2 >/dev/null
source "$root/tests/e2e/lib.sh"
source "$root/tests/e2e/weston.sh"
e2e_init "$build/zembrow" "$root" "$build/bench-output/clicks" "$build/tests/e2e/expected_frame"
wl_init "$build/tests/e2e/find_frame" "$compositor"

spinners=()
stop_spinners() { [ ${#spinners[@]} -eq 0 ] || kill "${spinners[@]}" 2>/dev/null || true; }
trap 'stop_spinners; wl_cleanup; e2e_cleanup' EXIT
for _ in $(seq "$busy"); do
  sh -c 'while :; do :; done' &
  spinners+=($!)
done

wl_start 1
work=$(e2e_new_workdir title)
wl_start_native "$work" WAYLAND_DEBUG=1
n=$E2E_GAME_N
wl_wait_picture title "$root/assets/title2.png" 15
wl_click 320 20 # the keyboard to the game (mutter does not always give it a new window)
e2e_expected "$E2E_TMP/empty.ppm" ........ ........ ........ ........ ........ ........
e2e_expected "$E2E_TMP/six.ppm" ........ ........ ........ RB...... RB...... RB......
lost=0 first_missed=0
for r in $(seq "$rounds"); do
  wl_key z
  wl_wait_picture "empty$r" "$E2E_TMP/empty.ppm" 10
  moves=()
  for row in 5 4 3; do
    for column in 0 1; do
      read -r hx hy < <(wl_host_point $((80 * column + 40)) $((80 * row + 40)))
      moves+=(mousemove -- "$hx" "$hy" sleep 0.1 click 1)
    done
  done
  DISPLAY=$WL_HOST_DISPLAY timeout 10 xdotool "${moves[@]}"
  wl_park_pointer
  # mutter may go on drawing its cursor where the last click was for a while after the
  # pointer has left: the board is looked at for up to 3 s, and a first look that missed
  # it is counted and kept.
  sees() {
    wl_shot_once "$E2E_TMP/six-shot.ppm" &&
      wl_find "$E2E_TMP/six-shot.ppm" "$E2E_TMP/six.ppm" >/dev/null
  }
  if sees; then
    e2e_log "round $r: six clicks, six pieces"
  elif cp "$E2E_TMP/six-shot.ppm" "$E2E_TMP/first-look.ppm" && e2e_poll 3 sees; then
    first_missed=$((first_missed + 1))
    convert "$E2E_TMP/first-look.ppm" "png:$E2E_OUT/round$r-first-look.png"
    e2e_log "round $r: six pieces, not in the first look ($E2E_OUT/round$r-first-look.png)"
  else
    lost=$((lost + 1))
    convert "$E2E_TMP/six-shot.ppm" "png:$E2E_OUT/round$r.png"
    e2e_log "round $r: a click lost or late (the screen is in $E2E_OUT/round$r.png)"
  fi
  read -r hx hy < <(wl_host_point 40 200)
  DISPLAY=$WL_HOST_DISPLAY timeout 10 xdotool mousemove -- "$hx" "$hy" sleep 0.1 click 1
  sleep 0.5
  wl_key x
done
wl_key Escape
[ "$(e2e_wait_exit "$n" 10)" = 0 ] || e2e_fail "the game did not end with 0"
stop_spinners

echo
echo "$compositor, $busy busy loops: $rounds rounds of six clicks, $lost with a click lost" \
  "or late; $first_missed whose six pieces showed only after the first look"
# Each press of the left button (272) to the next commit the game sends; the first is the
# click on the title, which changes nothing there.
# (The trace's time stamps are milliseconds in brackets, padded with spaces when short.)
awk 'function ms() { split($0, f, /[][]/); return f[2] + 0 }
  /wl_pointer@[0-9]+\.button\(.*, 272, 1\)/ { t = ms(); pending = 1; next }
  pending && /-> wl_surface@[0-9]+\.commit\(\)/ { print ms() - t; pending = 0 }' \
  "$E2E_TMP/game$n.err" | tail -n +2 | sort -g |
  awk '{ v[NR] = $1 } END {
    printf "press to the next commit, %d presses: median %.1f ms, slowest %.1f ms\n",
      NR, v[int((NR + 1) / 2)], v[NR] }'
E2E_FAILED=0
