#!/usr/bin/env bash
# A font search that never answers (its configuration a FIFO nobody writes: fontconfig's
# open of it never returns) cannot hold the game: at the winning click, the first text,
# the game waits for the font with its window handled, so a repaint is served, and Esc or
# a close ends the game in order, at once (the search is given 20 s from its start, which
# a wait without window messages would sit out); the log says the text went without it.
# First, with fonts as usual: the search's answer wakes the resting title and the font is
# taken into use then, before any input (not by the first Z or the first result).
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

e2e_start_x
work=$(e2e_new_workdir title)
e2e_launch "$work" "$(e2e_new_runtime_dir)"
e2e_wait_frame title "$E2E_WIN" "$E2E_SRC/assets/title2.png" 10
font_named() { e2e_log_text "$work" | grep -q "text in "; }
e2e_poll 20 font_named || e2e_fail "the font was not taken in at rest: $(e2e_log_text "$work")"
e2e_log "the font taken in while the title rested"
status=$(e2e_quit_game "$E2E_GAME_N")
[ "$status" = 0 ] || e2e_fail "status $status after Esc"

fifo="$E2E_TMP/fonts.conf"
mkfifo "$fifo"

for end in Escape close; do
  work=$(e2e_new_workdir title)
  e2e_launch "$work" "$(e2e_new_runtime_dir)" FONTCONFIG_FILE="$fifo"
  n=$E2E_GAME_N
  win=$E2E_WIN
  e2e_wait_frame "title-$end" "$win" "$E2E_SRC/assets/title2.png" 10
  e2e_start_match "$win" || e2e_fail "$end: Z did not start a match"
  for move in "0 5 $E2E_RED" "1 5 $E2E_BLUE" "0 4 $E2E_RED" "1 4 $E2E_BLUE" "0 3 $E2E_RED" \
    "1 3 $E2E_BLUE"; do
    read -r c r colour <<<"$move"
    e2e_place "$win" "$c" "$r" "$colour" || e2e_fail "$end: move to $c,$r not shown"
  done
  # The winning piece: its frame's text waits for the font.
  e2e_click_cell "$win" 0 2
  sleep 1
  e2e_game_running "$n" || e2e_fail "$end: the game ended: $(e2e_stderr "$n")"
  # Minimised and back: the window's content is sent again meanwhile (the frame being
  # drawn: the winning piece is there).
  timeout 5 xdotool windowminimize "$win"
  e2e_poll 5 e2e_hidden "$win" || e2e_fail "$end: the window did not minimise"
  e2e_activate "$win" || e2e_fail "$end: the window did not come back"
  e2e_wait_pixel "$win" 40 200 "$E2E_RED" 5 ||
    e2e_fail "$end: no repaint while the text waits for the font"
  t0=$(date +%s%3N)
  if [ "$end" = Escape ]; then
    # Held until the game ends: Esc leaves the match and then the title loop.
    timeout 10 xdotool keydown Escape
  else
    e2e_alt_f4
  fi
  status=$(e2e_wait_exit "$n" 10)
  ms=$(($(date +%s%3N) - t0))
  [ "$end" = Escape ] && timeout 5 xdotool keyup Escape
  [ "$status" = 0 ] || e2e_fail "$end while the font is searched for: status $status"
  ((ms < 5000)) || e2e_fail "$end while the font is searched for: the game ended $ms ms later"
  [ "$(e2e_last_log_line "$work")" = "Zembrow shut down" ] ||
    e2e_fail "$end: the log does not end in order: $(e2e_log_text "$work")"
  e2e_log_text "$work" | grep -q "text drawn without its font: the font search is still running" ||
    e2e_fail "$end: the log does not say the text went without its font: $(e2e_log_text "$work")"
  e2e_log "$end while the first text waits for the font: status 0, in order, $ms ms after it"
done

e2e_pass
