#!/usr/bin/env bash
# The game on a Wayland desktop players use besides weston, nested on Xvfb: sway, mutter
# or KWin (the last argument). Natively: the title exactly, a window of a fixed 640x480
# (floating on sway; tiled in the background, drawn again at once), a match whose clicks
# land in the cell drawn under the pointer, a second start that brings the first copy
# forward with a launcher's token, and the compositor's end ending the game with status
# 1; then at scale 2 (every game pixel 2x2) and at scale 1.5 (the window sized so each
# game pixel is 2x2 device pixels, clicks read back the same way; on KWin at 1.25 too,
# 1x1). Through XWayland: the title exactly, a match, a second start that brings the first
# copy forward over an X11 program with the focus (not on sway), Esc, and the
# compositor's end ending the game with status 1.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/weston.sh"
e2e_init "${@:1:4}"
wl_init "$5" "$7"
token_tool=$(realpath "$6")

title="$E2E_SRC/assets/title2.png"

# at_least MIN VERSION: whether VERSION is MIN or later (dotted numbers).
at_least() { [ "$(printf '%s\n' "$1" "$2" | sort -V | head -n1)" = "$1" ]; }
# The compositor's version where its behaviour differs between Debian 12 and 13.
sway_version= mutter_major=
case $WL_COMPOSITOR in
sway) sway_version=$(sway --version | awk '{ print $NF }') ;;
mutter) mutter_major=$(mutter --version | awk 'NR == 1 { split($2, v, "."); print v[1] }') ;;
esac

# compositor_lost START NAME LABEL: a game started by START (wl_start_native or
# wl_start_xwayland) and showing the title, then the compositor killed under it: status 1
# with the one line.
compositor_lost() {
  local n status
  "$1" "$(e2e_new_workdir title)"
  n=$E2E_GAME_N
  wl_wait_picture "$2" "$title" 15
  wl_kill_compositor KILL
  status=$(e2e_wait_exit "$n" 10)
  [ "$status" = 1 ] && [ "$(e2e_stderr "$n")" = "zembrow: lost the connection to the display" ] ||
    e2e_fail "$3: status $status, stderr '$(e2e_stderr "$n")'"
}
e2e_expected "$E2E_TMP/empty.ppm" ........ ........ ........ ........ ........ ........

# frame NAME PICTURE [SECONDS]: wl_wait_picture, less the picture's first CUT columns
# where the compositor does not show them (KWin at 1.5, below); WL_GAME_X is still where
# the whole picture starts.
CUT=0
frame() {
  local picture=$2
  if [ "$CUT" -gt 0 ]; then
    picture="$E2E_TMP/cut-$1.ppm"
    convert "$2" -crop "$((640 - CUT))x480+$CUT+0" +repage -depth 8 "ppm:$picture"
  fi
  wl_wait_picture "$1" "$picture" "${3:-10}"
  WL_GAME_X=$((WL_GAME_X - WL_K * CUT))
}

# play NAME [INSET]: from the title, Z and a few moves, each click at a cell's centre or
# INSET game pixels inside its edges (0: on its edge pixels); the whole frame is compared
# after each.
play() {
  local name=$1 in=${2:-0}
  wl_key z
  frame "$name-empty" "$E2E_TMP/empty.ppm"
  local steps=(
    "3 5 40 40|........ ........ ........ ........ ........ ...R...."
    "7 5 $((79 - in)) $((79 - in))|........ ........ ........ ........ ........ ...R...B"
    "0 5 $in $in|........ ........ ........ ........ ........ R..R...B"
    "3 3 40 40|........ ........ ........ ........ ........ R..R...B"
    "3 4 $in $((79 - in))|........ ........ ........ ........ ...B.... R..R...B"
  )
  e2e_steps "$name-step" wl_click frame_soon "${steps[@]}"
}
frame_soon() { frame "$1" "$2" 5; }

quit() {
  local n=$1 label=$2 status
  wl_key Escape
  status=$(e2e_wait_exit "$n" 10)
  [ "$status" = 0 ] || e2e_fail "$label: status $status after Esc"
}

# The game's window as sway sees it: "floating WxH FOCUSED URGENT" (logical pixels), or
# nothing.
sway_window() {
  wl_swaymsg -t get_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("app_id") == "zembrow" or n.get("name") == "Zembrow":
        r = n["window_rect"]
        print(n["type"], "%dx%d" % (r["width"], r["height"]), n.get("focused"), n.get("urgent"))
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.load(sys.stdin))'
}

# --- scale 1, native ------------------------------------------------------------------------
wl_start 1
work=$(e2e_new_workdir title)
wl_native_at_title "$work" native-title
n=$E2E_GAME_N
if [ "$WL_COMPOSITOR" = sway ]; then
  # A fixed size makes a tiling compositor float the window instead of tiling it.
  e2e_poll 5 eval '[ "$(sway_window | cut -d" " -f1-2)" = "floating_con 640x480" ]' ||
    e2e_fail "sway does not float a 640x480 window: $(sway_window)"
  # sway forces a size on the game while another client has the focus: tiled beside it,
  # 496x741 on sway's 1000x768 output. The title is drawn again at once, its middle in
  # the window's middle (the old 640x480 picture would show only its first 496 columns);
  # with the other client gone, the game has the whole output and the title shows whole
  # in its middle. The game stays tiled from here on.
  wl_start_other
  e2e_poll 10 eval '[ "$(sway_window | cut -d" " -f3)" = False ]' ||
    e2e_fail "the terminal did not take the focus: $(sway_window)"
  wl_swaymsg '[app_id=zembrow] floating disable' >/dev/null
  e2e_poll 5 eval '[ "$(sway_window | cut -d" " -f1,3)" = "con False" ]' ||
    e2e_fail "sway did not tile the game in the background: $(sway_window)"
  read -r tw th < <(sway_window | cut -d" " -f2 | tr x " ")
  [ "$tw" -lt 640 ] || e2e_fail "tiled, the game is ${tw}x$th: not narrower than its picture"
  convert "$title" -alpha off -crop 400x400+120+40 +repage -depth 8 "ppm:$E2E_TMP/middle.ppm"
  wl_wait_picture tiled-middle "$E2E_TMP/middle.ppm" 5 1
  wl_stop_other
  wl_wait_picture tiled-alone "$title" 5
fi
play native

# A second start, with a launcher's token, while another client has the keyboard: the
# first copy asks the compositor to activate its window, which sway (set to focus what
# asks) does; the second ends with 255.
wl_start_other
e2e_poll 10 eval '[ "$(sway_window | cut -d" " -f3)" = False ]' 2>/dev/null || true
token=$(XDG_RUNTIME_DIR=$WL_RUNTIME WAYLAND_DISPLAY=$WL_SOCKET "$token_tool") ||
  e2e_fail "no activation token from $WL_COMPOSITOR"
wl_start_native "$(e2e_new_workdir title)" XDG_ACTIVATION_TOKEN="$token"
m=$E2E_GAME_N
status=$(e2e_wait_exit "$m" 10)
[ "$status" = 255 ] || e2e_fail "the second start ended with $status: $(e2e_stderr "$m")"
e2e_poll 5 eval 'e2e_log_text "$work" | grep -q "asked the compositor to activate the window"' ||
  e2e_fail "the first copy did not ask for activation: $(e2e_log_text "$work")"
# The test's token names no seat, input serial or surface: sway 1.9 and later focus only
# on a token from an input event, and mark the window urgent for such one instead.
if [ "$WL_COMPOSITOR" = sway ]; then
  if at_least 1.9 "$sway_version"; then
    e2e_poll 5 eval '[ "$(sway_window | cut -d" " -f4)" = True ]' ||
      e2e_fail "sway $sway_version did not mark the game urgent: $(sway_window)"
  else
    e2e_poll 5 eval '[ "$(sway_window | cut -d" " -f3)" = True ]' ||
      e2e_fail "sway did not focus the game: $(sway_window)"
  fi
fi
wl_stop_other
# A second start with no token (from a terminal), another client in front again: the
# first copy, asleep at the title, asks for attention through SDL's own activation
# request. That request is only queued on the connection: it reaches sway because the
# sleep sends what was queued before it sleeps, and sway (set to focus what asks) then
# focuses the game.
if [ "$WL_COMPOSITOR" = sway ]; then
  wl_start_other
  e2e_poll 10 eval '[ "$(sway_window | cut -d" " -f3)" = False ]' ||
    e2e_fail "the other client did not take the focus: $(sway_window)"
  # The urgency of the start before went when the game had the focus in between.
  e2e_poll 5 eval '[ "$(sway_window | cut -d" " -f4)" != True ]' ||
    e2e_fail "the game is still marked urgent before the tokenless start: $(sway_window)"
  before=$(e2e_log_text "$work" | grep -c "asked for attention (no activation token)" || true)
  wl_start_native "$(e2e_new_workdir title)"
  m=$E2E_GAME_N
  status=$(e2e_wait_exit "$m" 10)
  [ "$status" = 255 ] || e2e_fail "the tokenless start ended with $status: $(e2e_stderr "$m")"
  e2e_poll 5 eval '[ "$(e2e_log_text "$work" |
    grep -c "asked for attention (no activation token)")" -gt "$before" ]' ||
    e2e_fail "the first copy did not ask for attention: $(e2e_log_text "$work" | tail -n 3)"
  # SDL asks with a token of its own, from no input event of the game's: sway 1.9 and
  # later mark the window urgent for that (as for the test's token above), older sway
  # focuses it. Either shows that the request reached sway.
  if at_least 1.9 "$sway_version"; then
    e2e_poll 5 eval '[ "$(sway_window | cut -d" " -f4)" = True ]' ||
      e2e_fail "sway $sway_version did not mark the game urgent asking for attention: $(sway_window)"
  else
    e2e_poll 5 eval '[ "$(sway_window | cut -d" " -f3)" = True ]' ||
      e2e_fail "sway did not focus the game asking for attention: $(sway_window)"
  fi
  wl_stop_other
fi
wl_click 320 20 # the keyboard to the game wherever the compositor left it
quit "$n" "native, scale 1"

compositor_lost wl_start_native native-title-again "compositor lost"
e2e_log "native at scale 1: title, fixed window, match, activation, compositor lost"

# --- XWayland ---------------------------------------------------------------------------------
# sway 1.10 (Debian 13) nested shows an X11 window's picture away from its frame (from
# the output's centre on, under SDL2 2.32 and SDL3 alike): not run there.
if [ "$WL_COMPOSITOR" = sway ] && at_least 1.10 "$sway_version"; then
  e2e_log "XWayland on sway $sway_version not tested: its nested XWayland draws the window away from its frame"
  e2e_stop_pid "$E2E_XVFB_PID"
  E2E_XVFB_PID=
else
  wl_start 1
  work=$(e2e_new_workdir title)
  wl_start_xwayland "$work"
  n=$E2E_GAME_N
  wl_wait_picture xwayland-title "$title" 15
  play xwayland
  # A second start while an X11 program opened over the game has the focus: the first copy
  # asks the window manager, as a taskbar does, to activate its window, which comes up
  # focused and whole. KWin grants that to a tool acting for the user only: an
  # application's request with no time of its own is judged by the window's last user
  # time, older than the other program's, and only marks the window.
  # Not checked on mutter 44 and later (Debian 13's 48): there the window it names active
  # afterwards is another than the game's own (of the game's class, not its name), and
  # the other program does not always come up over the game (2 of 5 runs).
  if [ "$WL_COMPOSITOR" = mutter ] && [ "${mutter_major:-0}" -ge 44 ]; then
    e2e_log "XWayland second start on mutter $mutter_major not checked (see the comment above)"
  elif [ "$WL_COMPOSITOR" != sway ]; then
    game=$(wl_x11 xdotool search --name '^Zembrow$' | head -n1)
    wl_start_other_x11 $((WL_GAME_X + 120)) $((WL_GAME_Y + 90))
    e2e_poll 10 eval 'other=$(wl_x11 xdotool search --class Xmessage 2>/dev/null | head -n1)
      [ -n "$other" ] && [ "$(wl_x11_active)" = "$other" ]' ||
      e2e_fail "XWayland: the other program did not take the focus (active: $(wl_x11_active))"
    # The compositor draws the other program over the game some frames after it takes
    # the focus (later on a loaded machine): waited for, not caught in one screenshot.
    e2e_poll 10 eval 'wl_shot_once "$E2E_TMP/covered.ppm" && ! wl_find "$E2E_TMP/covered.ppm" \
      "$E2E_TMP/xwayland-step5.ppm" >/dev/null' ||
      e2e_fail "XWayland: the other program does not cover the game"
    wl_start_xwayland "$(e2e_new_workdir title)"
    m=$E2E_GAME_N
    status=$(e2e_wait_exit "$m" 10)
    [ "$status" = 255 ] || e2e_fail "XWayland: the second start ended with $status: $(e2e_stderr "$m")"
    e2e_poll 5 eval '[ "$(wl_x11_active)" = "$game" ]' ||
      e2e_fail "XWayland: $WL_COMPOSITOR did not activate the game (active: $(wl_x11_active)," \
        "game: $game, $(wl_x11 xprop -id "$game" _NET_WM_STATE))"
    e2e_poll 5 eval '[ "$(wl_x11 xdotool getwindowfocus)" = "$game" ]' ||
      e2e_fail "XWayland: the game has not the focus: $(wl_x11 xdotool getwindowfocus)"
    frame xwayland-forward "$E2E_TMP/xwayland-step5.ppm" 5
    wl_stop_other
  fi
  quit "$n" "XWayland"
  # The compositor ends under a game on its XWayland.
  compositor_lost wl_start_xwayland xwayland-title-again "XWayland, compositor lost"
  e2e_stop_pid "$E2E_XVFB_PID"
  E2E_XVFB_PID=
fi

# --- scale 2, native -------------------------------------------------------------------------
# Over SDL3 on mutter, libdecor's shadow darkens the window's outermost device pixels, as
# on weston (see wayland_scale.sh): all but that ring is compared there. sway draws the
# decorations itself.
wl_start 2
[ "$WL_COMPOSITOR" = mutter ] && wl_over_sdl3 && WL_RING=1
work=$(e2e_new_workdir title)
wl_start_native "$work"
n=$E2E_GAME_N
wl_wait_picture native2-title "$title" 15
play native2
quit "$n" "native, scale 2"
WL_RING=0
wl_stop_compositor
e2e_stop_pid "$E2E_XVFB_PID"
E2E_XVFB_PID=

# --- scale 1.5, native (mutter) ----------------------------------------------------------------
# The window is sized so that each game pixel is 2x2 device pixels with no border: the
# match's teal fills the whole window. mutter's nested output shows the desktop in logical
# pixels (see weston.sh), so the pointer moves by logical pixels here, 1.5 device pixels
# (3/4 of a game pixel) each: clicks aim at cell centres and 2 logical pixels inside a
# cell's edges, and the cells are read by their colour. (sway 1.7 nested with its pixman
# renderer draws a viewported window resampled and cut, whatever the client sends: not
# tested there.)
if [ "$WL_COMPOSITOR" = mutter ]; then
  wl_start 1.5
  work=$(e2e_new_workdir title)
  wl_start_native "$work"
  n=$E2E_GAME_N
  e2e_poll 15 eval 'e2e_log_text "$work" | grep -q "device pixels, each game pixel 2x2"' ||
    e2e_fail "scale 1.5: the game did not draw at 2x2: $(e2e_log_text "$work")"
  read -r lw lh < <(e2e_log_text "$work" | sed -n 's/.*window \([0-9]*\)x\([0-9]*\) logical.*/\1 \2/p')
  [ "$lw $lh" = "853 640" ] || e2e_fail "scale 1.5: the window is $lw x $lh logical pixels"
  # mutter does not always give a new window the keyboard: a click on the title picture
  # (which does nothing there) does.
  wl_pointer_to $((WL_HOST_X + WL_HOST_W / 2)) $((WL_HOST_Y + WL_HOST_H / 2)) click 1
  sleep 0.3
  wl_key z
  teal_box() {
    wl_shot_once "$E2E_TMP/frac.ppm" &&
      convert "$E2E_TMP/frac.ppm" -fill black +opaque "rgb(0,128,128)" -fill white \
        -opaque "rgb(0,128,128)" -format '%@\n' info: | sed 's/[x+]/ /g'
  }
  e2e_poll 10 eval 'read -r bw bh bx by < <(teal_box) && [ "$bw" -ge 850 ]' ||
    e2e_fail "scale 1.5: no match filling the window (teal ${bw:-?}x${bh:-?})"
  # The teal's box is the window, less a pixel the scaling down may blend at an edge.
  [ "$bw" -le 853 ] && [ "$bh" -ge 637 ] && [ "$bh" -le 640 ] ||
    e2e_fail "scale 1.5: the picture does not fill the window: teal ${bw}x$bh"
  # frac_at GX GY: the host pixel over a game pixel.
  frac_at() {
    awk -v gx="$1" -v gy="$2" -v x="$WL_HOST_X" -v y="$WL_HOST_Y" -v bx="$bx" -v by="$by" \
      'BEGIN { printf "%d %d\n", x + bx + (gx + 0.5) * 853 / 640, y + by + (gy + 0.5) * 640 / 480 }'
  }
  # cell COLUMN ROW: R, B or . by the colour of its disc, beside the disc's highlight.
  cell() {
    local hx hy
    read -r hx hy < <(frac_at $((80 * $1 + 52)) $((80 * $2 + 52)))
    e2e_pixel "$E2E_TMP/frac.ppm" $((hx - WL_HOST_X)) $((hy - WL_HOST_Y)) |
      awk '{ print ($1 > $2 + 100 && $1 > $3 + 100) ? "R" : ($3 > $1 + 100 && $3 > $2 + 100) ? "B" : "." }'
  }
  bottom() { echo "$(for c in 0 1 2 3 4 5 6 7; do cell $c 4; done | tr -d '\n') $(for c in 0 1 2 3 4 5 6 7; do cell $c 5; done | tr -d '\n')"; }
  steps=(
    "3 5 40 40|........ ...R...."
    "7 5 77 77|........ ...R...B"
    "0 5 2 2|........ R..R...B"
    "3 3 40 40|........ R..R...B"
    "3 4 2 77|...B.... R..R...B"
  )
  for step in "${steps[@]}"; do
    read -r column row dx dy <<<"${step%%|*}"
    want=${step#*|}
    read -r hx hy < <(frac_at $((80 * column + dx)) $((80 * row + dy)))
    wl_pointer_to "$hx" "$hy" sleep 0.05 mousedown 1 sleep "$E2E_HOLD" mouseup 1
    e2e_poll 5 eval 'wl_shot_once "$E2E_TMP/frac.ppm" && [ "$(bottom)" = "$want" ]' || {
      convert "$E2E_TMP/frac.ppm" "png:$E2E_OUT/frac-$column-$row.screen.png"
      e2e_fail "scale 1.5: after a click in cell $column,$row at $dx,$dy the bottom rows are" \
        "$(bottom), want $want"
    }
  done
  quit "$n" "native, scale 1.5"
  wl_stop_compositor
  e2e_stop_pid "$E2E_XVFB_PID"
  E2E_XVFB_PID=
fi

# --- scales 1.5 and 1.25, native (KWin) ----------------------------------------------------------
# KWin's nested output is in device pixels: the picture shows there in exact k x k blocks
# (2x2 at 1.5, 1x1 at 1.25), found as at a whole scale. At 1.5 KWin 5 places the 853x640
# window at a half device pixel and leaves out the picture's first device column, half of
# game column 0: the search skips that column there (KWin 6 shows all of the picture,
# compared whole). A click goes through KWin's logical pixels (1.5 or 1.25 device pixels
# each) and SDL's whole ones: the edge clicks aim 3 game pixels inside the cells.
if [ "$WL_COMPOSITOR" = kwin ]; then
  for fraction in "1.5 853 640 1" "1.25 512 384 0"; do
    read -r scale want_w want_h CUT <<<"$fraction"
    wl_start "$scale"
    [ "$WL_KWIN_MAJOR" -lt 6 ] || CUT=0
    work=$(e2e_new_workdir title)
    wl_start_native "$work"
    n=$E2E_GAME_N
    frame "native$scale-title" "$title" 15
    read -r lw lh < <(e2e_log_text "$work" |
      sed -n 's/.*window \([0-9]*\)x\([0-9]*\) logical.*/\1 \2/p')
    [ "$lw $lh" = "$want_w $want_h" ] ||
      e2e_fail "scale $scale: the window is $lw x $lh logical pixels"
    play "native$scale" 3
    quit "$n" "native, scale $scale"
    CUT=0
    wl_stop_compositor
    e2e_stop_pid "$E2E_XVFB_PID"
    E2E_XVFB_PID=
  done
fi

e2e_pass
