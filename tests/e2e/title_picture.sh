#!/usr/bin/env bash
# Bad title pictures under the running title loop: title2.png replaced, removed, a
# folder, a FIFO, cut short, truncated in place, claiming a huge size, a damaged GIF. The
# game keeps running, shows a good picture again as soon as there is one, notes each
# failure in Log.txt once (again only when the reason changes), and still plays.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

e2e_start_x
good="$E2E_SRC/assets/title2.png"
magenta="$E2E_TMP/magenta.png"
convert -size 640x480 xc:magenta "PNG24:$magenta"
work=$(e2e_new_workdir title)
e2e_launch "$work" "$(e2e_new_runtime_dir)"
n=$E2E_GAME_N
win=$E2E_WIN
e2e_wait_frame title "$win" "$good" 5

failures() { iconv -f UTF-16 -t UTF-8 "$work/Log.txt" | grep -c 'cannot load' || true; }
# The reason of the last failure noted.
last_failure() { iconv -f UTF-16 -t UTF-8 "$work/Log.txt" | grep 'cannot load' | tail -n1; }

# A replacement made by rename is shown. The title sleeps with no timer while nothing
# happens, so after a rest only the file's own notice can wake it: a picture swapped then
# is shown at all only through that notice. The time it took is printed (screenshots
# included), not held: this machine may be loaded.
sleep 2
t0=$(date +%s%3N)
cp "$magenta" "$work/t.new" && mv -f "$work/t.new" "$work/title2.png"
e2e_wait_frame replaced "$win" "$magenta" 5
e2e_log "a picture swapped at rest was on screen within $(($(date +%s%3N) - t0)) ms"

# A burst of swaps faster than the game reads the file (once a front period at most):
# a change seen before its read is due waits for that time, and the file's notice no
# longer wakes a change already seen, so the sleep must end by its time alone. The last
# picture of the burst is shown, with nothing else happening meanwhile.
cyan="$E2E_TMP/cyan.png"
convert -size 640x480 xc:cyan "PNG24:$cyan"
sleep 2
for i in $(seq 30); do
  if [ "$i" = 30 ]; then next=$cyan; elif ((i % 2)); then next=$good; else next=$magenta; fi
  cp "$next" "$work/t.new" && mv -f "$work/t.new" "$work/title2.png"
  sleep 0.01
done
e2e_wait_frame burst "$win" "$cyan" 5
e2e_log "the last of 30 swaps some 10 ms apart is shown"

# name | the reason the game gives at last (an extended regular expression) | how
# title2.png is spoiled (run in the working folder) | for a file spoiled in place, the
# good picture it holds first, shown before it is spoiled. A change made in several
# writes may be read half-way and noted with another reason first (the file empty, then
# cut short): the test waits for the reason of the finished change, then holds that it
# is not noted again.
cases=(
  "removed|does not exist|:"
  "a folder|is a folder|mkdir title2.png"
  "a FIFO|not a regular file|mkfifo title2.png"
  "cut short|a chunk runs past the end|head -c 60000 '$good' >title2.png"
  "truncated to 0 in place|the file is empty|truncate -s 0 title2.png|$magenta"
  "truncated to 100 in place|a chunk runs past the end|truncate -s 100 title2.png|$cyan"
  "claims 100000x100000|claims 100000x100000|cp '$E2E_SRC/tests/fuzz/corpus/png_huge_dims.png' title2.png"
  "a damaged GIF|not a picture in a supported format|cp '$E2E_SRC/tests/fuzz/regressions/gif_lzw_code_past_table.gif' title2.png"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name reason spoil base <<<"$c"
  if [ -n "$base" ]; then
    # Spoiled in place: a good picture first, read and shown, is then spoiled.
    (cd "$work" && rm -rf title2.png && cp "$base" t.new && mv -f t.new title2.png)
    e2e_wait_frame "$name-before" "$win" "$base" 5
  fi
  before=$(failures)
  (cd "$work" && { [ -n "$base" ] || rm -rf title2.png; } && eval "$spoil")
  e2e_poll 5 eval '[ "$(failures)" -gt "$before" ] && last_failure | grep -qE "$reason"' ||
    e2e_fail "$name: '$reason' not noted in Log.txt; the last failure noted: $(last_failure)"
  noted=$(failures)
  sleep 1  # some 30 title turns on the same failing file
  e2e_game_running "$n" || e2e_fail "$name: the game ended with status $(cat "$E2E_TMP/game$n.status")"
  [ "$(failures)" = "$noted" ] || e2e_fail "$name: the same failure noted again ($noted, then $(failures))"
  e2e_log "$name: noted once"
done

# A good picture again is shown again, and the game plays.
(cd "$work" && rm -rf title2.png && cp "$good" title2.png)
e2e_wait_frame good-again "$win" "$good" 5
e2e_start_match "$win" || e2e_fail "Z did not start a match"
e2e_place "$win" 3 5 "$E2E_RED" || e2e_fail "no piece after the bad pictures"
status=$(e2e_quit_game "$n")
[ "$status" = 0 ] || e2e_fail "status $status after Esc"

e2e_pass
