#!/usr/bin/env bash
# Z and X are the keys labelled Z and X, whatever the keyboard layout: German (Z where US
# keyboards have Y), French (Z where US has W) and Dvorak (Z on the US slash key, X on
# B), with the layout changed while the game runs; and Russian, without Latin letters,
# where the keys at the US Z and X places serve. xdotool presses the key that types the
# symbol it is given in the layout of the moment.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

layout() {
  timeout 10 setxkbmap -display "$DISPLAY" "$@" || e2e_fail "setxkbmap $* failed"
  e2e_log "layout: $(setxkbmap -display "$DISPLAY" -query | awk '/layout|variant/ {printf "%s ", $2}')"
  sleep 0.3  # the game hears of it through the X server
}

# not_frame NAME EXPECTED: a moment after a key press, the screen is still not EXPECTED.
not_frame() {
  sleep 0.5
  e2e_shot "$win" "$E2E_TMP/$1.png"
  [ "$(e2e_differing "$E2E_TMP/$1.png" "$2")" != 0 ] || e2e_fail "$1: the key was taken"
}

# red_wins NAME: a match from the empty board to Red's four along the bottom row.
red_wins() {
  local move
  for move in "0 5" "0 4" "1 5" "1 4" "2 5" "2 4" "3 5"; do
    e2e_click_cell "$win" $move
  done
  e2e_wait_frame "$1" "$win" "$E2E_TMP/won.ppm" 5
}

e2e_start_x
layout de
e2e_launch "$(e2e_new_workdir title)" "$(e2e_new_runtime_dir)"
win=$E2E_WIN
e2e_expected "$E2E_TMP/empty.ppm" ........ ........ ........ ........ ........ ........
e2e_expected "$E2E_TMP/won.ppm" ........ ........ ........ ........ BBB..... RRRR....

# German: the key that types y sits where US keyboards have Z and starts nothing.
e2e_key y
not_frame de-y "$E2E_TMP/empty.ppm"
e2e_key z
e2e_wait_frame de-z "$win" "$E2E_TMP/empty.ppm"
red_wins de-won
e2e_key x
e2e_key z
e2e_wait_frame de-x-z "$win" "$E2E_TMP/empty.ppm"

# French, switched to during the match: w sits where US keyboards have Z.
layout fr
red_wins fr-won
e2e_key x
e2e_key w
not_frame fr-x-w "$E2E_TMP/empty.ppm"
e2e_key z
e2e_wait_frame fr-x-z "$win" "$E2E_TMP/empty.ppm"

# Dvorak, switched to during the match: the keys at the US Z and X places type ';' and
# q and re-arm nothing; x (on US B) and z (on US slash) do.
layout us -variant dvorak
red_wins dvorak-won
e2e_key q
e2e_key semicolon
not_frame dvorak-q-semicolon "$E2E_TMP/empty.ppm"
e2e_key x
e2e_key z
e2e_wait_frame dvorak-x-z "$win" "$E2E_TMP/empty.ppm"

# Esc leaves the match, and ends the game at the title.
e2e_key Escape
sleep 0.5
if e2e_game_running "$E2E_GAME_N"; then e2e_key Escape; fi
status=$(e2e_wait_exit "$E2E_GAME_N" 10)
[ "$status" = 0 ] || e2e_fail "status $status after Esc"

# Russian from the start: the keys at the US Z and X places type я and ч; they start a
# match and re-arm it. The key at the US Y place (н) starts nothing.
layout ru
e2e_launch "$(e2e_new_workdir title)" "$(e2e_new_runtime_dir)"
win=$E2E_WIN
e2e_key Cyrillic_en
not_frame ru-en "$E2E_TMP/empty.ppm"
e2e_key Cyrillic_ya
e2e_wait_frame ru-ya "$win" "$E2E_TMP/empty.ppm"
red_wins ru-won
e2e_key Cyrillic_che
e2e_key Cyrillic_ya
e2e_wait_frame ru-che-ya "$win" "$E2E_TMP/empty.ppm"
status=$(e2e_quit_game "$E2E_GAME_N")
[ "$status" = 0 ] || e2e_fail "status $status after Esc"
e2e_pass
