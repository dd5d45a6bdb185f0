#!/usr/bin/env bash
# Playing with real input: the title picture, Z to start, pieces dropped by clicks into
# the lowest empty cell of a column, clicks elsewhere ignored, Esc to end. Then the same
# without a title picture in the working folder.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

e2e_start_x
runtime=$(e2e_new_runtime_dir)
title="$E2E_SRC/assets/title2.png"

# --- with the title picture --------------------------------------------------------------
e2e_launch "$(e2e_new_workdir title)" "$runtime"
win=$E2E_WIN

# The title: the picture wherever it is not pure black (black is the see-through key).
convert "$title" -alpha off -fill white +opaque black "$E2E_TMP/title-mask.png"
e2e_poll 5 eval '
  e2e_shot "$win" "$E2E_TMP/title.png" &&
  convert "$E2E_TMP/title.png" "$title" "$E2E_TMP/title-mask.png" -composite \
    "$E2E_TMP/title-expected.png" &&
  [ "$(e2e_differing "$E2E_TMP/title.png" "$E2E_TMP/title-expected.png")" = 0 ]' || {
  e2e_save_mismatch title "$E2E_TMP/title.png" "$E2E_TMP/title-expected.png"
  e2e_fail "the title picture is not shown"
}

e2e_expected "$E2E_TMP/empty.ppm" ........ ........ ........ ........ ........ ........
e2e_key z
e2e_wait_frame empty "$win" "$E2E_TMP/empty.ppm"

# Each step: a click (column, row, and where in the cell: x y from its top-left), then the
# board it must leave. Red moves first; a click that must change nothing keeps the board.
steps=(
  "0 5 40 40|........ ........ ........ ........ ........ R......."
  "7 5 79 79|........ ........ ........ ........ ........ R......B"  # bottom-right pixel
  "3 5 0 0|........ ........ ........ ........ ........ R..R...B"    # top-left pixel
  "3 2 40 40|........ ........ ........ ........ ........ R..R...B"  # empty below: Locked
  "5 4 40 40|........ ........ ........ ........ ........ R..R...B"  # above an empty cell
  "3 4 0 79|........ ........ ........ ........ ...B.... R..R...B"
  "3 5 40 40|........ ........ ........ ........ ...B.... R..R...B"  # taken
  "0 4 79 0|........ ........ ........ ........ R..B.... R..R...B"
)
click() { e2e_click "$win" "$1" "$2"; }
shown() { e2e_wait_frame "$1" "$win" "$2"; }
e2e_steps step click shown "${steps[@]}"

# A press beside the window, level with the bottom row: the game must not see it (a
# position left of the board would still fall into column 0 if it did).
e2e_click "$win" -6 440
e2e_log "focus after a click beside the window: $(xdotool getwindowfocus)"
timeout "$E2E_INPUT_TIMEOUT" xdotool windowactivate --sync "$win" 2>/dev/null
e2e_poll 5 e2e_has_focus "$win" || e2e_fail "the window did not get the focus back"
e2e_click_cell "$win" 1 5
e2e_expected "$E2E_TMP/after-outside.ppm" \
  ........ ........ ........ ........ R..B.... RB.R...B
e2e_wait_frame after-outside "$win" "$E2E_TMP/after-outside.ppm"

# A real Esc press is still held when the title turn looks at the keys, so it leaves the
# match and ends the program.
e2e_key Escape
status=$(e2e_wait_exit "$E2E_GAME_N" 10)
[ "$status" = 0 ] || e2e_fail "status $status after Esc in a match"

# --- without a title picture: the game still starts and plays -----------------------------
workdir=$(e2e_new_workdir)
e2e_launch "$workdir" "$runtime"
win=$E2E_WIN
e2e_key z
e2e_wait_frame untitled-empty "$win" "$E2E_TMP/empty.ppm"
e2e_click_cell "$win" 6 5
e2e_click_cell "$win" 6 4
e2e_expected "$E2E_TMP/untitled-two.ppm" \
  ........ ........ ........ ........ ......B. ......R.
e2e_wait_frame untitled-two "$win" "$E2E_TMP/untitled-two.ppm"
e2e_key Escape
status=$(e2e_wait_exit "$E2E_GAME_N" 10)
[ "$status" = 0 ] || e2e_fail "status $status after Esc without a title picture"
[ -f "$workdir/Log.txt" ] || e2e_fail "no Log.txt in the working folder"

e2e_pass
