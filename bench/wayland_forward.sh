#!/usr/bin/env bash
# What a compositor nested on Xvfb does, as a player sees it, natively and through
# XWayland: whether a second start brings the first copy forward while a terminal has
# the keyboard (natively with an activation token from the compositor, where it gives
# one), told by whether an Esc then reaches the first copy; and how the compositor shows
# an XWayland window at scale 2 (exact 2x2 blocks, left at 1x, or resampled).
#   bench/wayland_forward.sh [build dir] [compositor]     (default: build, mutter)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
compositor=${2:-mutter}
cmake -S "$root" -B "$build" -DZEMBROW_TESTS=ON >/dev/null
cmake --build "$build" --target zembrow find_frame activation_token -j2 >/dev/null
source "$root/tests/e2e/lib.sh"
source "$root/tests/e2e/weston.sh"
e2e_init "$build/zembrow" "$root" "$build/bench-output/forward-$compositor"
wl_init "$build/tests/e2e/find_frame" "$compositor"
token_tool=$build/tests/e2e/activation_token
title="$root/assets/title2.png"

# second WAY: the first copy at the title with the keyboard, then a terminal, then a
# second start; Esc goes to whichever client has the keyboard.
second() {
  local way=$1 n m status token=
  "wl_start_$way" "$(e2e_new_workdir title)"
  n=$E2E_GAME_N
  wl_wait_picture "$way-title" "$title" 15
  wl_click 320 20
  wl_start_other
  sleep 2
  if [ "$way" = native ]; then
    token=$(XDG_RUNTIME_DIR=$WL_RUNTIME WAYLAND_DISPLAY=$WL_SOCKET "$token_tool" 2>/dev/null) ||
      token=
  fi
  "wl_start_$way" "$(e2e_new_workdir title)" ${token:+XDG_ACTIVATION_TOKEN="$token"}
  m=$E2E_GAME_N
  status=$(e2e_wait_exit "$m" 10)
  sleep 1.5
  wl_park_pointer
  wl_tap_key Escape
  sleep 1.5
  local effect="not brought forward (Esc did not reach it)"
  if [ -f "$E2E_TMP/game$n.status" ]; then
    effect="brought forward (Esc ended it with $(cat "$E2E_TMP/game$n.status"))"
  else
    e2e_stop_pid "$(cat "$E2E_TMP/game$n.pid")"
  fi
  echo "$compositor $way: second start ended with $status," \
    "${token:+with a token, }first copy $effect"
  wl_stop_other
}

wl_start 1
second native
second xwayland
wl_stop_compositor
e2e_stop_pid "$E2E_XVFB_PID"
E2E_XVFB_PID=

wl_start 2
wl_start_xwayland "$(e2e_new_workdir title)"
look="resampled (neither exact 2x2 nor 1x)"
for _ in $(seq 40); do
  wl_park_pointer
  if wl_shot_once "$E2E_TMP/xw2.ppm"; then
    if wl_find "$E2E_TMP/xw2.ppm" "$title" 2 >/dev/null; then look="exact 2x2"; break; fi
    if wl_find "$E2E_TMP/xw2.ppm" "$title" 1 >/dev/null; then look="left at 1x"; break; fi
  fi
  sleep 0.25
done
echo "$compositor xwayland at scale 2: $look"
E2E_FAILED=0
