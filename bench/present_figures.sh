#!/usr/bin/env bash
# What a shown frame and an idle second cost on each way into the window, printed side by
# side: X11 under Xvfb at game pixel 1x1 and 2x2, then native Wayland under weston nested
# on that Xvfb (the X server's and weston's CPU counted as the display's).
#   bench/present_figures.sh [build dir] [rounds]     (default: build, 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
rounds=${2:-5}
cmake -S "$root" -B "$build" -DZEMBROW_BENCH=ON >/dev/null
cmake --build "$build" --target zembrow_present_bench -j2 >/dev/null
bench=$build/bench/perf/zembrow_present_bench

unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zembrow-present.XXXXXX")
xvfb= weston=
cleanup() {
  for pid in $weston $xvfb; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1600x1200x24 3>"$tmp/displayfd" \
  >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 150); do grep -q '^[0-9]' "$tmp/displayfd" 2>/dev/null && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$tmp/displayfd")"

"$bench" --rounds "$rounds" --server-pid "$xvfb"
echo
"$bench" --rounds "$rounds" --scale 2 --server-pid "$xvfb"

if command -v weston >/dev/null; then
  mkdir -m 700 "$tmp/runtime"
  XDG_RUNTIME_DIR=$tmp/runtime weston --backend=x11-backend.so --use-pixman --socket=bench \
    --width=1400 --height=1100 >"$tmp/weston.log" 2>&1 &
  weston=$!
  for _ in $(seq 100); do [ -S "$tmp/runtime/bench" ] && break; sleep 0.1; done
  sleep 1
  echo
  XDG_RUNTIME_DIR=$tmp/runtime WAYLAND_DISPLAY=bench SDL_VIDEODRIVER=wayland \
    "$bench" --rounds "$rounds" --server-pid "$weston" --server-pid "$xvfb"
fi
