#!/usr/bin/env bash
# Native Wayland on an output at scale 2: every game pixel is exactly 2x2 device pixels
# (never smoothed), at the title and in a match, and a click at a cell's centre in device
# pixels places the piece in that cell.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/weston.sh"
e2e_init "${@:1:4}"
wl_init "$5"

wl_start 2
work=$(e2e_new_workdir title)
wl_start_native "$work"
n=$E2E_GAME_N
wl_wait_picture title "$E2E_SRC/assets/title2.png" 15
e2e_log "title found at $WL_GAME_X,$WL_GAME_Y (device pixels)"

e2e_expected "$E2E_TMP/empty.ppm" ........ ........ ........ ........ ........ ........
wl_key z
wl_wait_picture empty "$E2E_TMP/empty.ppm"
# wl_click aims at the centre of a game pixel's 2x2 block; the last column's bottom-right
# pixel and the first column's top-left one reach their cells.
steps=(
  "3 5 40 40|........ ........ ........ ........ ........ ...R...."
  "7 5 79 79|........ ........ ........ ........ ........ ...R...B"
  "0 5 0 0|........ ........ ........ ........ ........ R..R...B"
  "3 3 40 40|........ ........ ........ ........ ........ R..R...B"
  "3 4 0 79|........ ........ ........ ........ ...B.... R..R...B"
)
i=0
for step in "${steps[@]}"; do
  i=$((i + 1))
  read -r column row dx dy <<<"${step%%|*}"
  read -r -a rows <<<"${step#*|}"
  wl_click $((80 * column + dx)) $((80 * row + dy))
  e2e_expected "$E2E_TMP/step$i.ppm" "${rows[@]}"
  wl_wait_picture "step$i" "$E2E_TMP/step$i.ppm" 5
done

wl_key Escape
status=$(e2e_wait_exit "$n" 10)
[ "$status" = 0 ] || e2e_fail "status $status after Esc"
wl_stop_compositor

e2e_pass
