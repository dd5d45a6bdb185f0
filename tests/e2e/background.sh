#!/usr/bin/env bash
# The game stands still in the background on a real X server: minimised or behind
# another window it sees no clicks and no keys and comes back to the same frame and the
# same turn; after a won match a repaint shows the title; closing it from the window
# manager while it waits in the background ends it with status 0.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

e2e_start_x 1024 768
runtime=$(e2e_new_runtime_dir)

# --- at the title, minimised and behind another window: the title picture is not read ----
# The title loop reads title2.png on every turn, and notes in Log.txt when that starts
# failing; standing still, it reads nothing, so a picture removed meanwhile is noted only
# once the window is back in front.
work=$(e2e_new_workdir title)
e2e_launch "$work" "$runtime"
n=$E2E_GAME_N
win=$E2E_WIN
e2e_wait_frame title "$win" "$E2E_SRC/assets/title2.png" 5
noted() {
  iconv -f UTF-16LE -t UTF-8 "$work/Log.txt" >"$E2E_TMP/log.txt"
  grep -c 'cannot load title2.png' "$E2E_TMP/log.txt" || true
}
for way in minimised covered; do
  if [ "$way" = minimised ]; then
    timeout "$E2E_INPUT_TIMEOUT" xdotool windowminimize "$win"
    e2e_poll 5 e2e_hidden "$win" || e2e_fail "the window did not minimise"
  else
    read -r ox oy < <(e2e_client_origin "$win")
    e2e_start_other_window $((ox + 20)) $((oy + 20))
    e2e_activate "$E2E_OTHER_WIN" || e2e_fail "the other window did not take the focus"
  fi
  sleep 0.5
  before=$(noted)
  rm "$work/title2.png"
  sleep 3
  [ "$(noted)" = "$before" ] || e2e_fail "$way at the title, the game still read title2.png"
  e2e_game_running "$n" || e2e_fail "the game ended while $way"
  e2e_activate "$win" || e2e_fail "the window did not come back ($way)"
  e2e_poll 10 eval '[ "$(noted)" -gt "$before" ]' ||
    e2e_fail "back in front ($way), the title loop did not look for title2.png"
  [ "$way" = minimised ] || e2e_stop_other_window
  cp "$E2E_SRC/assets/title2.png" "$work/title2.png"
  e2e_wait_frame "title-after-$way" "$win" "$E2E_SRC/assets/title2.png" 5
done
status=$(e2e_quit_game "$n")
[ "$status" = 0 ] || e2e_fail "status $status after Esc at the title"

# --- minimised in a match -------------------------------------------------------------
e2e_launch "$(e2e_new_workdir title)" "$runtime"
n=$E2E_GAME_N
win=$E2E_WIN
ox=$E2E_OX oy=$E2E_OY
e2e_start_match "$win" || e2e_fail "Z did not start a match"
e2e_place "$win" 0 5 "$E2E_RED" || e2e_fail "no red piece"
e2e_place "$win" 1 5 "$E2E_BLUE" || e2e_fail "no blue piece"
e2e_expected "$E2E_TMP/two.ppm" ........ ........ ........ ........ ........ RB......
e2e_wait_frame minimise-before "$win" "$E2E_TMP/two.ppm"

timeout "$E2E_INPUT_TIMEOUT" xdotool windowminimize "$win"
e2e_poll 5 e2e_hidden "$win" || e2e_fail "the window did not minimise"
# Clicks where the playable cells were, and Esc: the game must see none of them.
e2e_screen_click $((ox + 200)) $((oy + 440))
e2e_screen_click $((ox + 280)) $((oy + 440))
e2e_key Escape
sleep 1
e2e_game_running "$n" || e2e_fail "the game ended while minimised"
e2e_activate "$win" || e2e_fail "the window did not come back from minimised"
e2e_wait_frame minimise-restored "$win" "$E2E_TMP/two.ppm"
# The match goes on where it was: Red's turn.
e2e_place "$win" 2 5 "$E2E_RED" || e2e_fail "after minimising, the next move was not Red's"
e2e_expected "$E2E_TMP/three.ppm" ........ ........ ........ ........ ........ RBR.....
e2e_wait_frame minimise-next-move "$win" "$E2E_TMP/three.ppm"

# --- behind another window in a match (same game, same match) -------------------------
e2e_start_other_window $((ox + 20)) $((oy + 20))
e2e_activate "$E2E_OTHER_WIN" || e2e_fail "the other window did not take the focus"
e2e_key Escape
e2e_key x
e2e_key z
e2e_screen_click $((ox + 40)) $((oy + 60))  # on the other window, over the board
e2e_game_running "$n" || e2e_fail "the game ended while in the background"
e2e_activate "$win" || e2e_fail "the game did not get the focus back"
e2e_stop_other_window
e2e_wait_frame focus-back "$win" "$E2E_TMP/three.ppm"
e2e_place "$win" 3 5 "$E2E_BLUE" || e2e_fail "back in front, the next move was not Blue's"
status=$(e2e_quit_game "$n")
[ "$status" = 0 ] || e2e_fail "status $status after Esc"

# --- a repaint after a won match shows the title ---------------------------------------
# After a decided match the title loop draws into the hidden back screen and the last
# match frame stays in view until the window must be repainted: then the back screen is
# shown, the title over the last frame. The title picture has no pure black, so that is
# exactly title2.png.
e2e_launch "$(e2e_new_workdir title)" "$runtime"
n=$E2E_GAME_N
win=$E2E_WIN
ox=$E2E_OX oy=$E2E_OY
e2e_start_match "$win" || e2e_fail "Z did not start a match"
e2e_red_wins_in_column_0 "$win" || e2e_fail "Red's winning moves did not show"
e2e_wait_pixel "$win" 200 260 "$E2E_TEAL" 1 && e2e_fail "no banner after Red's win"
title="$E2E_SRC/assets/title2.png"
timeout "$E2E_INPUT_TIMEOUT" xdotool windowminimize "$win"
e2e_poll 5 e2e_hidden "$win" || e2e_fail "the window did not minimise"
sleep 0.5
e2e_activate "$win" || e2e_fail "the window did not come back from minimised"
e2e_wait_frame repaint-restored "$win" "$title" 5
e2e_start_other_window $((ox + 20)) $((oy + 20))
e2e_activate "$E2E_OTHER_WIN" || e2e_fail "the other window did not take the focus"
sleep 0.5
e2e_activate "$win" || e2e_fail "the game did not get the focus back"
e2e_stop_other_window
e2e_wait_frame repaint-uncovered "$win" "$title" 5
status=$(e2e_quit_game "$n")
[ "$status" = 0 ] || e2e_fail "status $status after Esc"

# --- closed by the window manager while in the background ------------------------------
# Behind another window in a match, and minimised at the title; a few rounds each, as a
# fault here may show only sometimes (bench/drills.sh runs many more).
for round in $(seq "${E2E_CLOSE_ROUNDS:-3}"); do
  e2e_close_in_background unfocused "$runtime"
  [ "$E2E_CLOSE_STATUS" = 0 ] || e2e_fail "round $round: closed behind another window in a match: status $E2E_CLOSE_STATUS: $(e2e_stderr "$E2E_GAME_N")"
  e2e_close_in_background minimised "$runtime"
  [ "$E2E_CLOSE_STATUS" = 0 ] || e2e_fail "round $round: closed while minimised at the title: status $E2E_CLOSE_STATUS: $(e2e_stderr "$E2E_GAME_N")"
done

e2e_pass
