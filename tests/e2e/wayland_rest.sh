#!/usr/bin/env bash
# What wakes the game at rest on native Wayland under weston. Resting at the title it
# sleeps on the Wayland connection with no timer, so only the descriptors it sleeps on can
# end the sleep: title2.png swapped by rename is shown (the title picture's watch), and a
# second native start is answered by the running copy (the hand-over socket), and SIGTERM
# ends it in order (the signals' descriptor). Each waits generously; a sleep that leaves
# a descriptor out never sees it at all.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/weston.sh"
e2e_init "${@:1:4}"
wl_init "$5"

wl_start
magenta="$E2E_TMP/magenta.png"
convert -size 640x480 xc:magenta "PNG24:$magenta"
work=$(e2e_new_workdir title)
# Waiting for the picture parks the pointer off the game's window: from here on nothing
# but the file and the second start reaches the game.
wl_native_at_title "$work"
n=$E2E_GAME_N

# --- the title picture swapped at rest ---------------------------------------------------
sleep 2 # the title has drawn and gone to sleep
cp "$magenta" "$work/t.new" && mv -f "$work/t.new" "$work/title2.png"
wl_wait_picture swapped "$magenta" 5
e2e_game_running "$n" || e2e_fail "the game ended: $(e2e_stderr "$n")"

# --- a second start handed over at rest --------------------------------------------------
# The second copy passes its (empty) activation token to the running one and ends; the
# running copy, woken by the connection, asks for attention and says so in its log.
answered() { e2e_log_text "$work" | grep -c 'asked for attention' || true; }
before=$(answered)
sleep 2 # asleep again after the swap
wl_start_native "$(e2e_new_workdir title)"
m=$E2E_GAME_N
status=$(e2e_wait_exit "$m" 10)
[ "$status" = 255 ] || e2e_fail "the second copy ended with status $status: $(e2e_stderr "$m")"
e2e_poll 5 eval '[ "$(answered)" -gt "$before" ]' ||
  e2e_fail "the resting copy did not answer the second start: $(e2e_log_text "$work" | tail -n 3)"
e2e_game_running "$n" || e2e_fail "the first copy ended: $(e2e_stderr "$n")"

wl_key Escape
status=$(e2e_wait_exit "$n" 10)
[ "$status" = 0 ] || e2e_fail "status $status after Esc at the title"

# --- a signal at rest ----------------------------------------------------------------------
# SIGTERM ends a copy asleep at the title in order (the watchdog's line would come last
# if the signal could not wake the sleep).
work=$(e2e_new_workdir title)
wl_native_at_title "$work" title-again
n=$E2E_GAME_N
sleep 1
kill -TERM "$E2E_GAME_PID"
status=$(e2e_wait_exit "$n" 5)
[ "$status" = 0 ] || e2e_fail "status $status after SIGTERM at rest"
[ "$(e2e_last_log_line "$work")" = "Zembrow shut down" ] ||
  e2e_fail "SIGTERM at rest: the log does not end in order: $(e2e_log_text "$work" | tail -n 3)"
wl_stop_compositor

e2e_pass
