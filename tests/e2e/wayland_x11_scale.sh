#!/usr/bin/env bash
# Plain X11 at a desktop scale: GDK_SCALE when a whole number, else Xft.dpi / 96 rounded
# down, gives the scale k; the window is 640k x 480k device pixels, each game pixel a
# k x k block, and a click at a cell's centre in device pixels places the piece there.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/weston.sh"
e2e_init "${@:1:4}"
# (No weston here: wl_init is not called, so the test runs wherever Xvfb does.)

e2e_start_x 1600 1200
read -r screen_w screen_h < <(e2e_screen_size)
runtime=$(e2e_new_runtime_dir)

# wait_scaled NAME WINDOW PICTURE K: until the window shows PICTURE with each pixel a
# K x K block, exactly.
wait_scaled() {
  local name=$1 win=$2 picture=$3 k=$4
  convert "$picture" -scale "$((100 * k))%" "$E2E_TMP/$name.${k}x.png"
  e2e_wait_frame "$name" "$win" "$E2E_TMP/$name.${k}x.png"
}

# The scale from the environment and the X resources: [GDK_SCALE] [Xft.dpi] k.
cases=(
  "- 192 2"
  "1.5 192 2"
  "- 144 1"
  "1 192 1"
  "2 - 2" # last: this one plays on below
)
for c in "${cases[@]}"; do
  read -r gdk dpi k <<<"$c"
  # The resources as xrdb leaves them, on the root window.
  if [ "$dpi" = - ]; then
    xprop -root -remove RESOURCE_MANAGER
  else
    xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$dpi
"
  fi
  vars=()
  [ "$gdk" = - ] || vars=(GDK_SCALE="$gdk")
  e2e_start_game "$(e2e_new_workdir title)" "$runtime" ${vars[@]+"${vars[@]}"}
  win=$(e2e_wait_window "$E2E_GAME_N")
  info=$(xwininfo -id "$win")
  width=$(awk '/^ *Width:/ {print $2}' <<<"$info")
  height=$(awk '/^ *Height:/ {print $2}' <<<"$info")
  [ "${width}x$height" = "$((640 * k))x$((480 * k))" ] ||
    e2e_fail "GDK_SCALE $gdk, Xft.dpi $dpi: the window is ${width}x$height, want scale $k"
  wait_scaled "title-$gdk-$dpi" "$win" "$E2E_SRC/assets/title2.png" "$k"
  e2e_log "GDK_SCALE $gdk, Xft.dpi $dpi: ${width}x$height, exact"
  [ "$c" = "${cases[-1]}" ] && break
  e2e_key Escape
  status=$(e2e_wait_exit "$E2E_GAME_N" 10)
  [ "$status" = 0 ] || e2e_fail "status $status after Esc"
done

# Centred on the screen, up to the window manager's frame.
read -r x y < <(e2e_client_origin "$win")
dx=$((x - (screen_w - 1280) / 2))
dy=$((y - (screen_h - 960) / 2))
((dx * dx <= 64 * 64 && dy * dy <= 64 * 64)) ||
  e2e_fail "the window at $x,$y is $dx,$dy from the centre of ${screen_w}x$screen_h"

# Play at scale 2: clicks at device-pixel positions, the frames exact 2x upscales.
e2e_expected "$E2E_TMP/empty.ppm" ........ ........ ........ ........ ........ ........
e2e_key z
wait_scaled empty "$win" "$E2E_TMP/empty.ppm" 2
# Each step: a click at a device pixel of the client area, then the board it must leave.
steps=(
  "400 880|........ ........ ........ ........ ........ ..R....." # the centre of cell 2,5
  "400 240|........ ........ ........ ........ ........ ..R....." # 2,1: not playable
  "1279 959|........ ........ ........ ........ ........ ..R....B" # the last pixel: 7,5
  "400 720|........ ........ ........ ........ ..R..... ..R....B"
  "0 959|........ ........ ........ ........ ..R..... B.R....B" # 0,5 from its corner
)
i=0
for step in "${steps[@]}"; do
  i=$((i + 1))
  read -r dx dy <<<"${step%%|*}"
  read -r -a rows <<<"${step#*|}"
  e2e_click "$win" "$dx" "$dy"
  e2e_expected "$E2E_TMP/step$i.ppm" "${rows[@]}"
  wait_scaled "step$i" "$win" "$E2E_TMP/step$i.ppm" 2
done

e2e_key Escape
status=$(e2e_wait_exit "$E2E_GAME_N" 10)
[ "$status" = 0 ] || e2e_fail "status $status after Esc"

e2e_pass
