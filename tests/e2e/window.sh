#!/usr/bin/env bash
# The window as the window manager sees it: caption, size, place, no maximise, fixed size;
# and the three ways to end the program from the title: Alt+F4, the window manager's close
# request, and Esc. Each ends with status 0.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

e2e_start_x 1024 768
read -r screen_w screen_h < <(e2e_screen_size)
runtime=$(e2e_new_runtime_dir)

e2e_launch "$(e2e_new_workdir title)" "$runtime"
win=$E2E_WIN

# Caption, through both the plain and the EWMH name.
[ "$(xdotool getwindowname "$win")" = Zembrow ] || e2e_fail "caption is $(xdotool getwindowname "$win")"
xprop -id "$win" WM_NAME | grep -qx 'WM_NAME(STRING) = "Zembrow"' ||
  e2e_fail "WM_NAME: $(xprop -id "$win" WM_NAME)"
xprop -id "$win" _NET_WM_NAME | grep -qx '_NET_WM_NAME(UTF8_STRING) = "Zembrow"' ||
  e2e_fail "_NET_WM_NAME: $(xprop -id "$win" _NET_WM_NAME)"

# The client area: 640x480, centred on the screen up to the frame the manager adds.
info=$(xwininfo -id "$win")
width=$(awk '/^ *Width:/ {print $2}' <<<"$info")
height=$(awk '/^ *Height:/ {print $2}' <<<"$info")
x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
[ "$width x $height" = "640 x 480" ] || e2e_fail "client area is ${width}x$height"
e2e_poll 5 eval 'xprop -id "$win" _NET_FRAME_EXTENTS | grep -q " = "' ||
  e2e_fail "the window manager set no frame extents"
IFS=', ' read -r left right top bottom < <(xprop -id "$win" _NET_FRAME_EXTENTS | sed 's/.* = //')
dx=$((x - (screen_w - 640) / 2))
dy=$((y - (screen_h - 480) / 2))
e2e_log "client at $x,$y; off centre by $dx,$dy; frame $left,$right,$top,$bottom"
((-right <= dx && dx <= left && -bottom <= dy && dy <= top)) ||
  e2e_fail "client at $x,$y is $dx,$dy away from the centre of ${screen_w}x$screen_h (frame $left,$right,$top,$bottom)"

# Offered actions: closing, but no maximising.
actions=$(xprop -id "$win" _NET_WM_ALLOWED_ACTIONS)
e2e_log "$actions"
grep -q _NET_WM_ACTION_CLOSE <<<"$actions" || e2e_fail "no close action offered: $actions"
! grep -q -e _NET_WM_ACTION_MAXIMIZE_HORZ -e _NET_WM_ACTION_MAXIMIZE_VERT <<<"$actions" ||
  e2e_fail "maximise is offered: $actions"

# Fixed size: the minimum and the maximum are both 640x480.
hints=$(xprop -id "$win" WM_NORMAL_HINTS)
grep -q "minimum size: 640 by 480" <<<"$hints" || e2e_fail "minimum size: $hints"
grep -q "maximum size: 640 by 480" <<<"$hints" || e2e_fail "maximum size: $hints"

# Alt+F4: openbox closes the window, the game ends cleanly.
e2e_alt_f4 || e2e_fail "openbox never named the focused window active"
status=$(e2e_wait_exit "$E2E_GAME_N" 10)
[ "$status" = 0 ] || e2e_fail "status $status after Alt+F4"
e2e_poll 5 eval '[ -z "$(e2e_zembrow_windows)" ]' || e2e_fail "the window stayed after Alt+F4"

# The EWMH close request, as a taskbar or pager sends it.
e2e_launch "$(e2e_new_workdir title)" "$runtime"
win=$E2E_WIN
timeout "$E2E_INPUT_TIMEOUT" wmctrl -i -c "$win"
status=$(e2e_wait_exit "$E2E_GAME_N" 10)
[ "$status" = 0 ] || e2e_fail "status $status after _NET_CLOSE_WINDOW"

# Esc at the title.
e2e_launch "$(e2e_new_workdir title)" "$runtime"
win=$E2E_WIN
e2e_key Escape
status=$(e2e_wait_exit "$E2E_GAME_N" 10)
[ "$status" = 0 ] || e2e_fail "status $status after Esc at the title"

e2e_pass
