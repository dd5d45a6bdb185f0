#!/usr/bin/env bash
# Whole matches to a win by real clicks: the winning frame (board, banner, instructions)
# stays on screen and ignores further clicks; X then Z starts a fresh match.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

e2e_start_x
e2e_launch "$(e2e_new_workdir title)" "$(e2e_new_runtime_dir)"
win=$E2E_WIN
e2e_expected "$E2E_TMP/empty.ppm" ........ ........ ........ ........ ........ ........

# play "COLUMN ROW"...: clicks those cells one after another.
play() {
  local move column row
  for move in "$@"; do
    read -r column row <<<"$move"
    e2e_click_cell "$win" "$column" "$row"
  done
}

# check_win NAME ROW0..ROW5: the finished frame is exactly that board with the winner's
# banner and the instruction lines, as the oracle draws them.
check_win() {
  local name=$1
  shift
  e2e_expected "$E2E_TMP/$name.ppm" "$@"
  e2e_wait_frame "$name" "$win" "$E2E_TMP/$name.ppm" 5
}

# X then Z: a fresh match on an empty board.
restart() {
  e2e_key x
  e2e_key z
  e2e_wait_frame "$1" "$win" "$E2E_TMP/empty.ppm"
}

e2e_key z
e2e_wait_frame empty "$win" "$E2E_TMP/empty.ppm"

# Red: four along the bottom row, Blue stacking on top of it.
play "0 5" "0 4" "1 5" "1 4" "2 5" "2 4"
e2e_expected "$E2E_TMP/red-almost.ppm" ........ ........ ........ ........ BBB..... RRR.....
e2e_wait_frame red-almost "$win" "$E2E_TMP/red-almost.ppm"
play "3 5"
check_win red-wins ........ ........ ........ ........ BBB..... RRRR....

# The match is over: more clicks change nothing on screen.
play "4 5" "3 4"
sleep 0.3
e2e_shot "$win" "$E2E_TMP/red-after.png"
differing=$(e2e_differing "$E2E_TMP/red-after.png" "$E2E_TMP/red-wins.png")
if [ "$differing" != 0 ]; then
  e2e_save_mismatch red-after "$E2E_TMP/red-after.png" "$E2E_TMP/red-wins.png"
  e2e_fail "clicks after the win changed $differing pixels"
fi

restart fresh-after-red

# Blue: four along the bottom row on the right while Red builds a square on the left.
play "0 5" "4 5" "0 4" "5 5" "1 5" "6 5" "1 4"
e2e_expected "$E2E_TMP/blue-almost.ppm" ........ ........ ........ ........ RR...... RR..BBB.
e2e_wait_frame blue-almost "$win" "$E2E_TMP/blue-almost.ppm"
play "7 5"
check_win blue-wins ........ ........ ........ ........ RR...... RR..BBBB

restart fresh-after-blue

e2e_key Escape
status=$(e2e_wait_exit "$E2E_GAME_N" 10)
[ "$status" = 0 ] || e2e_fail "status $status after Esc"

e2e_pass
