#!/usr/bin/env bash
# What the game reads and writes, on the real program: a Log.txt left by an earlier run
# is replaced by a new one, UTF-16LE, whose first line names the version; the game takes
# no options; without title2.png the title screen stays empty; without a Japanese font,
# or without any font, it says so on stderr and in its log and still plays, as it does when
# its font's file is shortened while it runs.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

e2e_start_x
runtime=$(e2e_new_runtime_dir)
source "$E2E_SRC/tools/version.sh"
version=$(zembrow_version "$E2E_SRC")
[ -n "$version" ] || e2e_fail "no version in CMakeLists.txt"
# log_text FOLDER: its Log.txt as UTF-8, in a file (grep -q on a pipe would cut it short).
log_text() {
  iconv -f UTF-16LE -t UTF-8 "$1/Log.txt" >"$E2E_TMP/log.txt"
  cat "$E2E_TMP/log.txt"
}

# --- Log.txt made anew; arguments ignored; no title picture: an empty title ---------------
work=$(e2e_new_workdir)
printf 'an earlier run\n' >"$work/Log.txt"
E2E_GAME_ARGS=(--help -x title2.png "")
e2e_launch "$work" "$runtime"
E2E_GAME_ARGS=()
n=$E2E_GAME_N
win=$E2E_WIN
convert -size 640x480 xc:black "PNG24:$E2E_TMP/black.png"
e2e_wait_frame empty-title "$win" "$E2E_TMP/black.png" 5
e2e_start_match "$win" || e2e_fail "Z did not start a match"
status=$(e2e_quit_game "$n")
[ "$status" = 0 ] || e2e_fail "status $status after Esc"
[ -z "$(e2e_stderr "$n")" ] || e2e_fail "the game printed: $(e2e_stderr "$n")"
[ "$(head -c 2 "$work/Log.txt" | od -An -tx1 | tr -d ' ')" = fffe ] ||
  e2e_fail "Log.txt does not start with a UTF-16LE byte order mark"
log_text "$work" >/dev/null
first=$(sed -n '1{s/^\xEF\xBB\xBF//;p}' "$E2E_TMP/log.txt")
[[ $first == *"Zembrow $version starting" ]] || e2e_fail "first line of Log.txt: '$first'"
! grep -q 'an earlier run' "$E2E_TMP/log.txt" || e2e_fail "Log.txt kept the earlier run"
grep -q 'shut down' "$E2E_TMP/log.txt" || e2e_fail "Log.txt does not note the shutdown"

# --- fonts: none with Japanese characters, and none at all ---------------------------------
# Each case is a fontconfig configuration of its own: one folder of Latin fonts, or no
# folder at all.
latin_dir=$(fc-list -f '%{file}\n' :lang=en | grep -v -i -e ipa -e japanese -e 'noto.*cjk' |
  awk 'NR == 1' | xargs -r dirname)
[ -n "$latin_dir" ] || e2e_fail "no Latin font on this machine to test with"
cases=(
  "Latin only|$latin_dir|no font with Japanese characters"
  "no font||no font found"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name dirs said <<<"$c"
  conf=$(e2e_fonts_conf "${name// /-}" ${dirs:+"$dirs"})
  work=$(e2e_new_workdir title)
  e2e_launch "$work" "$runtime" FONTCONFIG_FILE="$conf"
  n=$E2E_GAME_N
  win=$E2E_WIN
  e2e_start_match "$win" || e2e_fail "$name: Z did not start a match"
  # Red wins in column 0; the banner shows, with or without its text.
  e2e_red_wins_in_column_0 "$win" || e2e_fail "$name: Red's winning moves did not show"
  if [ "$name" = "no font" ]; then
    # No text at all: the result is the bare board (the oracle finds no font either).
    FONTCONFIG_FILE="$conf" e2e_expected "$E2E_TMP/won.ppm" \
      ........ ........ R....... RB...... RB...... RB......
    e2e_wait_frame no-font-result "$win" "$E2E_TMP/won.ppm" 5
  else
    # The banner in the red win's colour, in the other font.
    e2e_poll 5 eval 'e2e_shot "$win" "$E2E_TMP/result.png" &&
      e2e_colours "$E2E_TMP/result.png" 130 200 639 309 | grep -q " 215 0 58$"' ||
      e2e_fail "$name: no banner text after Red's win"
  fi
  # X, then Z: a fresh match.
  e2e_key x
  e2e_key z
  e2e_expected "$E2E_TMP/empty.ppm" ........ ........ ........ ........ ........ ........
  e2e_wait_frame "${name// /-}-again" "$win" "$E2E_TMP/empty.ppm" 5
  status=$(e2e_quit_game "$n")
  [ "$status" = 0 ] || e2e_fail "$name: status $status after Esc"
  stderr=$(e2e_stderr "$n")
  e2e_log "$name: said: $stderr"
  [ "$(wc -l <<<"$stderr")" -eq 1 ] && [[ $stderr == "zembrow: "*"$said"* ]] ||
    e2e_fail "$name: want one line on stderr saying '$said', got: '$stderr'"
  log_text "$work" >/dev/null
  grep -q "$said" "$E2E_TMP/log.txt" || e2e_fail "$name: Log.txt does not say '$said'"
done

# --- the font's file shortened in place once the game has taken it: no signal, said once --
# A copy of the default font, found through a configuration of its own, shortened at the
# title; two matches are decided, each drawing its result's text anew.
mkdir -p "$E2E_TMP/font-copy"
font=$(realpath "$(fc-match -f '%{file}' 'monospace:lang=ja')")
cp "$font" "$E2E_TMP/font-copy/"
conf=$(e2e_fonts_conf copy "$E2E_TMP/font-copy")
work=$(e2e_new_workdir title)
e2e_launch "$work" "$runtime" FONTCONFIG_FILE="$conf"
n=$E2E_GAME_N
font_taken() { e2e_log_text "$work" | grep -q "text in .*font-copy"; }
e2e_poll 20 font_taken || e2e_fail "shortened font: the copy was not taken: $(e2e_log_text "$work")"
truncate -s 4096 "$E2E_TMP/font-copy/$(basename "$font")"
for round in 1 2; do
  [ "$round" = 1 ] || e2e_key x
  e2e_start_match "$E2E_WIN" || e2e_fail "shortened font: Z did not start match $round"
  e2e_red_wins_in_column_0 "$E2E_WIN" || e2e_fail "shortened font: match $round did not end"
  sleep 0.3
done
status=$(e2e_quit_game "$n")
[ "$status" = 0 ] || e2e_fail "shortened font: status $status after Esc"
stderr=$(e2e_stderr "$n")
e2e_log "shortened font: said: $stderr"
[ "$(wc -l <<<"$stderr")" -eq 1 ] && [[ $stderr == "zembrow: "*"its file was shortened"* ]] ||
  e2e_fail "shortened font: want one line on stderr saying so, got: '$stderr'"
[ "$(log_text "$work" | grep -c "its file was shortened")" = 1 ] ||
  e2e_fail "shortened font: Log.txt does not say it once: $(cat "$E2E_TMP/log.txt")"

e2e_pass
