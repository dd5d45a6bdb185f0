#!/usr/bin/env bash
# Native Wayland on an output at scale 2: every game pixel is exactly 2x2 device pixels
# (never smoothed), at the title and in a match, and a click at a cell's centre in device
# pixels places the piece in that cell.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/weston.sh"
e2e_init "${@:1:4}"
wl_init "$5"

wl_start 2
# Over SDL3 (sdl2-compat) libdecor draws its decorations at the output's scale, and the
# shadow it lays over the window (libdecor 0.2's cairo plugin, above the window's surface)
# darkens the window's outermost device pixels by a few levels; SDL2 has them drawn at
# scale 1, clear of the window. The game's own pixels are then seen whole in a window
# without decorations, and all but that ring with them (the ring is one device pixel of
# the 2x2 block of each game pixel on the edge: every game pixel is still compared).
if wl_over_sdl3; then
  work=$(e2e_new_workdir title)
  wl_start_native "$work" SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR=0
  n=$E2E_GAME_N
  wl_wait_picture bare "$E2E_SRC/assets/title2.png" 15
  e2e_log "over SDL3, without decorations: the whole title exact"
  wl_key Escape
  status=$(e2e_wait_exit "$n" 10)
  [ "$status" = 0 ] || e2e_fail "status $status after Esc (no decorations)"
  WL_RING=1
fi
work=$(e2e_new_workdir title)
wl_start_native "$work"
n=$E2E_GAME_N
wl_wait_picture title "$E2E_SRC/assets/title2.png" 15
e2e_log "title found at $WL_GAME_X,$WL_GAME_Y (device pixels${WL_RING:+, all but the outer ring})"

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
shown() { wl_wait_picture "$1" "$2" 5; }
e2e_steps step wl_click shown "${steps[@]}"

wl_key Escape
status=$(e2e_wait_exit "$n" 10)
[ "$status" = 0 ] || e2e_fail "status $status after Esc"
wl_stop_compositor

e2e_pass
