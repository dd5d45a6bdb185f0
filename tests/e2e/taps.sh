#!/usr/bin/env bash
# Taps: presses whose press and release reach the game together (touchpad taps, remote
# desktops, xdotool's click and key) are not lost. A tapped Z starts the match, tapped
# clicks place pieces, a tapped Esc leaves the match and then ends the game; the same
# with slow title turns, which decode a picture of the largest accepted size.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

e2e_start_x
runtime=$(e2e_new_runtime_dir)

# e2e_tap_cell WINDOW COLUMN ROW: the pointer to the centre of the cell, then one click
# with no pause between press and release.
e2e_tap_cell() {
  local ox oy
  read -r ox oy < <(e2e_client_origin "$1")
  timeout "$E2E_INPUT_TIMEOUT" xdotool mousemove $((ox + 80 * $2 + 40)) $((oy + 80 * $3 + 40)) sleep 0.05 click 1
}
e2e_tap_key() { timeout "$E2E_INPUT_TIMEOUT" xdotool key "$1"; }

e2e_expected "$E2E_TMP/empty.ppm" ........ ........ ........ ........ ........ ........
e2e_expected "$E2E_TMP/one.ppm" ........ ........ ........ ........ ........ ..R.....
e2e_expected "$E2E_TMP/three.ppm" ........ ........ ........ ........ ..B..... ..R..R..

# play WORKDIR LABEL: a Z tap starts the match, tapped clicks place pieces.
play() {
  local workdir=$1 label=$2 win status
  e2e_launch "$workdir" "$runtime"
  win=$E2E_WIN
  if [ "$label" = large ]; then
    # The title follows the swaps: each picture's top row shows in turn.
    e2e_wait_pixel "$win" 320 0 "0 0 128" 10 && e2e_wait_pixel "$win" 320 0 "255 165 0" 10 ||
      e2e_fail "the title does not show the swapped pictures in turn"
  fi
  sleep 0.5  # some title turns first
  e2e_tap_key z
  e2e_wait_frame "$label-empty" "$win" "$E2E_TMP/empty.ppm"
  e2e_tap_cell "$win" 2 5
  e2e_wait_frame "$label-one" "$win" "$E2E_TMP/one.ppm"
  e2e_tap_cell "$win" 2 4
  sleep 0.1
  e2e_tap_cell "$win" 5 5
  e2e_wait_frame "$label-three" "$win" "$E2E_TMP/three.ppm"
  # (An Esc tap here may still be down when the title turn after the match asks, which
  # ends the game too; a held Esc always does.)
  e2e_key Escape
  status=$(e2e_wait_exit "$E2E_GAME_N" 10)
  [ "$status" = 0 ] || e2e_fail "$label: status $status after Esc"
}

# quit WORKDIR LABEL: an Esc tap at the title ends the game.
quit() {
  local workdir=$1 label=$2 status
  e2e_launch "$workdir" "$runtime"
  sleep 0.5
  e2e_tap_key Escape
  status=$(e2e_wait_exit "$E2E_GAME_N" 5)
  [ "$status" = 0 ] || e2e_fail "$label: status $status after an Esc tap at the title"
}

play "$(e2e_new_workdir title)" small
quit "$(e2e_new_workdir title)" small

# Slow title turns: the title picture decodes only when its bytes change, so two
# pictures of the largest size accepted (8192x2048, 16 Mpixel) take turns as title2.png
# every 50 ms, and nearly every title turn decodes one anew: far longer than a tap.
big=$(e2e_new_workdir)
convert -size 8192x2048 gradient:navy-orange "png24:$E2E_TMP/big-a.png" &&
  convert -size 8192x2048 gradient:orange-navy "png24:$E2E_TMP/big-b.png" ||
  e2e_fail "cannot make the large title pictures"
cp "$E2E_TMP/big-a.png" "$big/title2.png"
(
  while :; do
    for f in a b; do
      cp "$E2E_TMP/big-$f.png" "$big/t.new" && mv -f "$big/t.new" "$big/title2.png"
      sleep 0.05
    done
  done
) &
swapper=$!
trap 'e2e_stop_pid "$swapper"; e2e_cleanup' EXIT
play "$big" large
quit "$big" large
e2e_stop_pid "$swapper"
# A change between the look at the file and its open is refused and tried again; no
# other failure.
iconv -f UTF-16LE -t UTF-8 "$big/Log.txt" | grep "cannot load" | grep -v "replaced while" &&
  e2e_fail "the large title pictures were refused"
e2e_log "large title pictures: $(iconv -f UTF-16LE -t UTF-8 "$big/Log.txt" | grep -c "cannot load") loads refused as replaced while opened"

e2e_pass
