#!/usr/bin/env bash
# One copy at a time: a second start while one runs ends at once with status 255 and a
# message, without a window, and leaves the first one playing; a copy that was killed
# does not keep later ones out.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

e2e_start_x
runtime=$(e2e_new_runtime_dir)

e2e_start_game "$(e2e_new_workdir title)" "$runtime"
first=$E2E_GAME_N
first_win=$(e2e_wait_window "$first")

e2e_start_game "$(e2e_new_workdir title)" "$runtime"
second=$E2E_GAME_N
# While the second copy lives (5 s at most), there is never more than the first window.
deadline=$(e2e_deadline 5)
while e2e_game_running "$second" && [ "$(date +%s%3N)" -le "$deadline" ]; do
  [ "$(e2e_zembrow_windows)" = "$first_win" ] || e2e_fail "windows: $(e2e_zembrow_windows)"
  sleep 0.02
done
status=$(e2e_wait_exit "$second" 1)
[ "$status" = 255 ] || e2e_fail "the second copy ended with status $status"
stderr=$(e2e_stderr "$second")
e2e_log "second copy said: $stderr"
[ -n "$stderr" ] && [ "$(wc -l <<<"$stderr")" -eq 1 ] ||
  e2e_fail "want one line on stderr from the second copy, got: '$stderr'"
[ "$(e2e_zembrow_windows)" = "$first_win" ] || e2e_fail "windows: $(e2e_zembrow_windows)"

# The first copy still plays: Z shows the empty board, Esc ends it.
e2e_game_running "$first" || e2e_fail "the first copy ended too"
e2e_poll 5 e2e_has_focus "$first_win" || e2e_fail "the first window lost the focus"
e2e_expected "$E2E_TMP/empty.ppm" ........ ........ ........ ........ ........ ........
e2e_key z
e2e_wait_frame first-copy-board "$first_win" "$E2E_TMP/empty.ppm"
e2e_key Escape
status=$(e2e_wait_exit "$first" 10)
[ "$status" = 0 ] || e2e_fail "the first copy ended with status $status after Esc"

# A copy killed outright leaves its lock file behind; the next start still succeeds.
e2e_start_game "$(e2e_new_workdir title)" "$runtime"
killed=$E2E_GAME_N
e2e_wait_window "$killed" >/dev/null
kill -KILL "$E2E_GAME_PID"
status=$(e2e_wait_exit "$killed" 10)
[ "$status" = 137 ] || e2e_fail "the killed copy ended with status $status"
[ -f "$runtime/zembrow.lock" ] || e2e_fail "no lock file in the runtime folder"
e2e_poll 10 eval '[ -z "$(e2e_zembrow_windows)" ]' || e2e_fail "the killed copy's window stayed"

e2e_start_game "$(e2e_new_workdir title)" "$runtime"
e2e_wait_window "$E2E_GAME_N" >/dev/null
e2e_key Escape
status=$(e2e_wait_exit "$E2E_GAME_N" 10)
[ "$status" = 0 ] || e2e_fail "the copy after the killed one ended with status $status"

e2e_pass
