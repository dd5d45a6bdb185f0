# The end-to-end tests under a Wayland compositor nested on Xvfb; sourced after lib.sh,
# not run. A script calls e2e_init as usual, then
#   wl_init FIND_FRAME [COMPOSITOR]  the find_frame tool, and weston (the default), sway,
#                                    mutter or kwin; skips the test (status 77, with the reason)
#                                    when that compositor or its tools are missing
#   wl_start [SCALE]                 Xvfb, then the compositor on it with XWayland, its
#                                    output at that scale (2, or a fraction: 1.5)
# and starts games with wl_start_native or wl_start_xwayland. Each test has its own Xvfb,
# compositor socket, runtime folders and XWayland display, so tests run side by side.
#
# The game's picture is found in screenshots by an exact search for the frame expected
# there: weston's own (weston-screenshooter, which needs weston's --debug), else the host
# Xvfb's, where the nested compositor draws its output. Input is real seat input: xdotool
# on the host Xvfb, over the compositor's window, reaches XWayland and native clients
# alike.
#
# sway refuses to run as root: run by root, the test starts it as nobody, in folders nobody
# owns, and the games (root, as the test) reach it by the socket's full path; run by
# another user, sway and the games are that user's. mutter runs in a D-Bus session
# of its own; its XWayland wants the authority file it writes. At a fractional scale
# mutter's nested output shows the desktop in logical pixels (its frame buffer scaled
# down into the host window), so there a screenshot shows where pieces land, not the
# device pixels.

WL_SKIP=77  # ctest's SKIP_RETURN_CODE for these scripts

wl_skip() {
  echo "SKIPPED [$E2E_NAME]: $*" >&2
  E2E_FAILED=0
  exit $WL_SKIP
}

# wl_init FIND_FRAME [COMPOSITOR]: checks the tools; without them the test is skipped.
wl_init() {
  WL_COMPOSITOR=${2:-weston}
  local tool tools
  case $WL_COMPOSITOR in
    weston) tools="weston weston-screenshooter Xwayland" ;;
    sway) tools="sway swaymsg Xwayland" ;;
    mutter) tools="mutter dbus-run-session Xwayland" ;;
    kwin) tools="kwin_wayland dbus-run-session Xwayland" ;;
    *) e2e_fail "no such compositor: $WL_COMPOSITOR" ;;
  esac
  for tool in $tools; do
    command -v "$tool" >/dev/null ||
      wl_skip "$tool is not installed (Debian: apt-get install" \
        "$([ "$WL_COMPOSITOR" = kwin ] && echo kwin-wayland || echo "$WL_COMPOSITOR") xwayland)"
  done
  # What runs sway's side as its user: nobody when the test is root's, else the test's user.
  WL_SWAY_USER=()
  if [ "$WL_COMPOSITOR" = sway ] && [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || wl_skip "setpriv is not installed (Debian: util-linux)"
    id nobody >/dev/null 2>&1 || wl_skip "sway refuses root and there is no user nobody to run it as"
    WL_SWAY_USER=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    e2e_game_for_nobody
  fi
  # sway (wlroots) nested on X takes the host pointer as a fraction of its window and
  # multiplies it back by the output's size; libwayland 1.22 and later cut what a client is
  # sent down to 1/256 of a pixel, so where that product falls a hair short of the whole
  # pixel (rows 412, 425 and 438 of 700, among others) the client sees the pixel before it,
  # a whole game pixel off at scale 1. Every row and column of 1000x768 comes back whole.
  if [ "$WL_COMPOSITOR" = sway ]; then
    WL_LOGICAL_W=1000
    WL_LOGICAL_H=768
  fi
  WL_FIND=$(realpath "$1")
  WL_COMP_PID=
  WL_SCALE=1
  WL_K=1
  trap 'wl_cleanup; e2e_cleanup' EXIT
}

wl_cleanup() {
  set +e
  # The games first, then the compositor (which takes its XWayland down), then the host.
  local f
  for f in "$E2E_TMP"/game*.pid; do
    [ -f "$f" ] || continue
    [ -f "${f%.pid}.status" ] || e2e_stop_pid "$(cat "$f")"
  done
  e2e_stop_pid "$WL_OTHER_PID"
  e2e_stop_pid "$WL_COMP_PID"
  if [ "$E2E_FAILED" -ne 0 ]; then
    cp "$E2E_TMP"/comp*.log "$E2E_TMP"/comp*.out "$E2E_OUT/" 2>/dev/null
    ls "$E2E_TMP"/shot-*.png >/dev/null 2>&1 && cp "$E2E_TMP"/shot-*.png "$E2E_OUT/"
  fi
}

# wl_start [SCALE]: a host Xvfb and the compositor on it, WL_LOGICAL_W x WL_LOGICAL_H
# logical pixels at SCALE (1 by default; weston takes whole scales only). Sets WL_SOCKET
# (the socket's full path), WL_RUNTIME (the games' runtime folder), WL_XDISPLAY and
# WL_XAUTHORITY (XWayland's display and authority file), WL_HOST_X/Y (where the output
# starts on the host), WL_DEVICE_W/H (the output's size in device pixels) and WL_K (the
# whole scale the game draws at: the one nearest SCALE, as the game picks it). The output
# is 900x700 logical pixels, 1000x768 on sway (see wl_init).
WL_LOGICAL_W=900
WL_LOGICAL_H=700
wl_start() {
  WL_SCALE=${1:-1}
  read -r WL_DEVICE_W WL_DEVICE_H WL_K < <(awk -v s="$WL_SCALE" -v w="$WL_LOGICAL_W" \
    -v h="$WL_LOGICAL_H" 'BEGIN { k = int(s); if (k < 1) k = 1;
      if (s > k && k / s < s / (k + 1)) k++; printf "%d %d %d\n", w * s, h * s, k }')
  [ -n "$E2E_XVFB_PID" ] || wl_start_host
  WL_STARTS=$((${WL_STARTS:-0} + 1))
  WL_LOG="$E2E_TMP/comp$WL_STARTS.log"
  WL_OUT="$E2E_TMP/comp$WL_STARTS.out"
  WL_XAUTHORITY=
  rm -f "$E2E_TMP/comp.pid" "$E2E_TMP/comp.status"
  "wl_start_$WL_COMPOSITOR"
  e2e_log "$WL_COMPOSITOR on $DISPLAY at scale $WL_SCALE, socket $WL_SOCKET, XWayland $WL_XDISPLAY"
}

# The host X server, the compositor's window and a strip right of it (no window manager:
# the compositor's window sits at its top-left and gets the keys under the pointer). The
# strip is where the pointer comes from (see wl_pointer_to).
WL_STRIP=32
wl_start_host() {
  e2e_start_xvfb $((WL_DEVICE_W + WL_STRIP)) "$WL_DEVICE_H"
  WL_HOST_DISPLAY=$DISPLAY
}

# wl_run_compositor COMMAND...: runs the compositor in the background, noting its exit
# status in comp.status when it ends; sets WL_COMP_PID.
wl_run_compositor() {
  (
    status=0
    "$@" >"$WL_OUT" 2>&1 &
    echo $! >"$E2E_TMP/comp.pid"
    wait $! 2>/dev/null || status=$?
    echo "$status" >"$E2E_TMP/comp.status"
  ) &
  E2E_WRAPPERS+=($!)
  e2e_poll 5 test -s "$E2E_TMP/comp.pid" || e2e_fail "$WL_COMPOSITOR did not start"
  WL_COMP_PID=$(cat "$E2E_TMP/comp.pid")
}

# The window the compositor draws its output in, on the host: the root's child of the
# output's size (device pixels; logical ones for mutter at a fractional scale).
wl_host_window() {
  xwininfo -root -children 2>/dev/null | awk -v d="${WL_DEVICE_W}x$WL_DEVICE_H+" \
    -v l="${WL_LOGICAL_W}x$WL_LOGICAL_H+" '/^ +0x[0-9a-f]+ / && (index($0, d) || index($0, l)) {
      print $1; exit }'
}

wl_start_weston() {
  WL_RUNTIME=$(e2e_new_runtime_dir)
  local name="zembrow-e2e-$$-$RANDOM"
  WL_SOCKET="$WL_RUNTIME/$name"
  # No panel, no lock screen, no animations: the output shows the windows, still.
  cat >"$E2E_TMP/weston.ini" <<EOF
[core]
idle-time=0
[shell]
locking=false
panel-position=none
animation=none
close-animation=none
startup-animation=none
focus-animation=none
background-color=0xff203040
EOF
  wl_run_compositor env XDG_RUNTIME_DIR="$WL_RUNTIME" weston --backend=x11-backend.so \
    --use-pixman --xwayland --socket="$name" --width="$WL_LOGICAL_W" \
    --height="$WL_LOGICAL_H" --scale="$WL_SCALE" --debug --config="$E2E_TMP/weston.ini" \
    --log="$WL_LOG"
  # XWayland's display: weston takes the lowest X display number whose socket it can bind
  # and says which; a display another test's server holds is never shared.
  e2e_poll 15 grep -q 'xserver listening on display' "$WL_LOG" ||
    e2e_fail "weston did not start its XWayland listener: $(tail -n 5 "$WL_LOG" "$WL_OUT")"
  WL_XDISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$WL_LOG" | head -n1)
  [ "$WL_XDISPLAY" != "$DISPLAY" ] || e2e_fail "XWayland took the host display $DISPLAY"
  e2e_poll 10 test -S "$WL_SOCKET" || e2e_fail "no weston socket"
  local win
  win=$(sed -n 's/.*x11 output .*window id \([0-9]*\).*/\1/p' "$WL_LOG" | head -n1)
  [ -n "$win" ] || e2e_fail "weston named no output window"
  read -r WL_HOST_X WL_HOST_Y < <(e2e_client_origin "$win")
  # Weston's shell is ready when a screenshot can be taken.
  e2e_poll 15 wl_shot_once "$E2E_TMP/first.png" || e2e_fail "weston took no screenshot"
}

# sway as nobody (or as the test's user): its home and runtime folder are its user's; the configuration, written
# here, sets the output and has sway focus a window that asks for activation with a token
# (its default only marks it urgent).
wl_start_sway() {
  local home="$E2E_TMP/sway-home$WL_STARTS" run="$E2E_TMP/sway-run$WL_STARTS"
  chmod 711 "$E2E_TMP"
  mkdir -p "$home" "$run"
  chmod 700 "$run"
  [ ${#WL_SWAY_USER[@]} -eq 0 ] || chown nobody "$home" "$run"
  cat >"$home/config" <<EOF
output * bg #203040 solid_color
output X11-1 resolution ${WL_DEVICE_W}x$WL_DEVICE_H scale $WL_SCALE
focus_on_window_activation focus
exec sh -c 'printenv DISPLAY >$home/xdisplay.tmp && mv $home/xdisplay.tmp $home/xdisplay'
EOF
  chmod 644 "$home/config"
  wl_run_compositor "${WL_SWAY_USER[@]}" \
    env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$run" DISPLAY="$DISPLAY" \
    WLR_BACKENDS=x11 WLR_RENDERER=pixman WLR_X11_OUTPUTS=1 sway -c "$home/config"
  e2e_poll 15 eval 'ls "$run"/wayland-[0-9] >/dev/null 2>&1' ||
    e2e_fail "sway made no socket: $(tail -n 5 "$WL_OUT")"
  WL_SOCKET=$(ls "$run"/wayland-[0-9] | head -n1)
  e2e_poll 10 eval 'ls "$run"/sway-ipc.* >/dev/null 2>&1' || e2e_fail "sway made no IPC socket"
  WL_SWAYSOCK=$(ls "$run"/sway-ipc.* | head -n1)
  e2e_poll 15 test -s "$home/xdisplay" || e2e_fail "sway started no XWayland"
  WL_XDISPLAY=$(cat "$home/xdisplay")
  WL_RUNTIME=$(e2e_new_runtime_dir)
  wl_host_ready
}

# wl_swaymsg ARGS...: swaymsg to this test's sway, as its user.
wl_swaymsg() {
  "${WL_SWAY_USER[@]}" timeout 5 swaymsg -s "$WL_SWAYSOCK" "$@"
}

# mutter nested, in its own D-Bus session: a dummy monitor of the output's device size at
# the scale asked; a fractional scale needs its experimental scaled frame buffer, asked
# for through a settings file of the test's.
wl_start_mutter() {
  local run config="$E2E_TMP/mutter-config$WL_STARTS" name="zembrow-e2e-$$-$RANDOM"
  run=$(e2e_new_runtime_dir)
  mkdir -p "$config/glib-2.0/settings"
  if [ "$WL_SCALE" != "$WL_K" ]; then
    printf '[org/gnome/mutter]\nexperimental-features=[%s]\n' "'scale-monitor-framebuffer'" \
      >"$config/glib-2.0/settings/keyfile"
  fi
  wl_run_compositor env -i PATH=/usr/bin:/bin HOME="$E2E_TMP" XDG_CONFIG_HOME="$config" \
    GSETTINGS_BACKEND=keyfile XDG_RUNTIME_DIR="$run" DISPLAY="$DISPLAY" \
    MUTTER_DEBUG_DUMMY_MODE_SPECS="${WL_DEVICE_W}x$WL_DEVICE_H" \
    MUTTER_DEBUG_DUMMY_MONITOR_SCALES="$WL_SCALE" \
    dbus-run-session -- mutter --nested --wayland --wayland-display="$name"
  # The pid to end is mutter's own, not the D-Bus session's (which ends with it).
  local session=$WL_COMP_PID
  e2e_poll 10 eval 'pgrep -P "$session" -x mutter >/dev/null' || e2e_fail "mutter did not start"
  WL_COMP_PID=$(pgrep -P "$session" -x mutter)
  WL_SOCKET="$run/$name"
  e2e_poll 15 test -S "$WL_SOCKET" || e2e_fail "no mutter socket: $(tail -n 5 "$WL_OUT")"
  e2e_poll 15 grep -q 'Using public X11 display' "$WL_OUT" ||
    e2e_fail "mutter started no XWayland: $(tail -n 5 "$WL_OUT")"
  WL_XDISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$WL_OUT" | head -n1)
  e2e_poll 10 eval 'ls "$run"/.mutter-Xwaylandauth.* >/dev/null 2>&1' ||
    e2e_fail "mutter wrote no XWayland authority file"
  WL_XAUTHORITY=$(ls "$run"/.mutter-Xwaylandauth.* | head -n1)
  WL_RUNTIME=$(e2e_new_runtime_dir)
  wl_host_ready
}

# KWin nested, in its own D-Bus session and home, drawing with QPainter (no GL on Xvfb).
# Its binary carries the capability cap_sys_resource, which it wants for raising limits
# only; where the process may not hold it (a container's bounding set without it) the
# kernel refuses to run the file at all, and a copy without the capability runs instead,
# under the same name (KWin loads its own Qt platform plugin only into a kwin_wayland).
# KWin starts the command given after its options with its XWayland in DISPLAY.
# KWin 5 takes the output's scale from --scale. KWin 6 applies its output settings
# (kwinoutputconfig.json in its configuration folder) over what the backend starts with,
# and without the file makes them with a scale of its own choosing (1 for a window, which
# has no physical size): the file, written here, gives the one output (X11-0) that scale.
wl_start_kwin() {
  local run home="$E2E_TMP/kwin-home$WL_STARTS" name="zembrow-e2e-$$-$RANDOM" bin
  bin=$(command -v kwin_wayland)
  if ! "$bin" --version >/dev/null 2>&1; then
    mkdir -p "$E2E_TMP/kwin-bin"
    cp "$bin" "$E2E_TMP/kwin-bin/kwin_wayland"
    bin="$E2E_TMP/kwin-bin/kwin_wayland"
    "$bin" --version >/dev/null 2>&1 ||
      wl_skip "kwin_wayland does not run here: $("$bin" --version 2>&1 | tail -n 1)"
  fi
  # KWin's major version ("kwin 6.3.6"): KWin 5 places pointer and windows a little apart
  # from KWin 6 (see wl_host_point and wayland_desktop.sh).
  WL_KWIN_MAJOR=$("$bin" --version 2>/dev/null |
    awk '$1 == "kwin" { split($2, v, "."); print v[1]; exit }')
  [ -n "$WL_KWIN_MAJOR" ] ||
    e2e_fail "no version from kwin_wayland: $("$bin" --version 2>&1 | tail -n 1)"
  run=$(e2e_new_runtime_dir)
  mkdir -p "$home"
  printf '#!/bin/sh\nprintenv DISPLAY >%s.tmp && mv %s.tmp %s\n' "$home/xdisplay" \
    "$home/xdisplay" "$home/xdisplay" >"$home/tell-display"
  chmod 755 "$home/tell-display"
  mkdir -p "$home/.config"
  cat >"$home/.config/kwinoutputconfig.json" <<EOF
[
  {"name": "outputs", "data": [{"connectorName": "X11-0", "scale": $WL_SCALE}]},
  {"name": "setups", "data": [{"lidClosed": false, "outputs": [{"enabled": true,
    "outputIndex": 0, "position": {"x": 0, "y": 0}, "priority": 0}]}]}
]
EOF
  wl_run_compositor env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$run" \
    DISPLAY="$DISPLAY" KWIN_COMPOSE=Q dbus-run-session -- "$bin" --x11-display "$DISPLAY" \
    --xwayland --socket "$name" --width "$WL_LOGICAL_W" --height "$WL_LOGICAL_H" \
    --scale "$WL_SCALE" --no-lockscreen --no-global-shortcuts --no-kactivities \
    "$home/tell-display"
  local session=$WL_COMP_PID
  e2e_poll 10 eval 'pgrep -P "$session" -x kwin_wayland >/dev/null' ||
    e2e_fail "kwin_wayland did not start: $(tail -n 5 "$WL_OUT")"
  WL_COMP_PID=$(pgrep -P "$session" -x kwin_wayland)
  WL_SOCKET="$run/$name"
  e2e_poll 15 test -S "$WL_SOCKET" || e2e_fail "no KWin socket: $(tail -n 5 "$WL_OUT")"
  e2e_poll 15 test -s "$home/xdisplay" ||
    e2e_fail "KWin started no XWayland: $(tail -n 5 "$WL_OUT")"
  WL_XDISPLAY=$(cat "$home/xdisplay")
  WL_RUNTIME=$(e2e_new_runtime_dir)
  wl_host_ready
}

# The output's window shows on the host and a picture of it can be taken.
wl_host_ready() {
  e2e_poll 15 eval '[ -n "$(wl_host_window)" ]' || e2e_fail "$WL_COMPOSITOR shows no output"
  read -r WL_HOST_X WL_HOST_Y < <(e2e_client_origin "$(wl_host_window)")
  read -r WL_HOST_W WL_HOST_H < <(xwininfo -id "$(wl_host_window)" |
    awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}')
  e2e_poll 15 wl_shot_once "$E2E_TMP/first.png" || e2e_fail "no screenshot of $WL_COMPOSITOR"
}

wl_compositor_running() { [ ! -f "$E2E_TMP/comp.status" ]; }

# wl_kill_compositor SIGNAL: the compositor goes away under its clients.
wl_kill_compositor() {
  kill -"$1" "$WL_COMP_PID"
  e2e_poll 10 test -f "$E2E_TMP/comp.status" ||
    e2e_fail "$WL_COMPOSITOR still runs 10 s after SIG$1"
  WL_COMP_PID=
}

# wl_stop_compositor: ends the compositor with SIGTERM; it must end by itself with status 0
# (KWin's status for an end asked by a signal is the signal's number, 15).
wl_stop_compositor() {
  local want=0
  [ "$WL_COMPOSITOR" != kwin ] || want=15
  kill -TERM "$WL_COMP_PID" 2>/dev/null || true
  e2e_poll 10 test -f "$E2E_TMP/comp.status" ||
    e2e_fail "$WL_COMPOSITOR still runs 10 s after SIGTERM"
  [ "$(cat "$E2E_TMP/comp.status")" = "$want" ] ||
    e2e_fail "$WL_COMPOSITOR ended with status $(cat "$E2E_TMP/comp.status"): $(tail -n 5 "$WL_OUT")"
  WL_COMP_PID=
}

# --- the game under the compositor ----------------------------------------------------------------

# wl_start_native WORKDIR [VAR=VALUE...]: the game on the compositor's own Wayland socket,
# as a Wayland desktop starts it (DISPLAY names XWayland there too).
wl_start_native() {
  local workdir=$1
  shift
  # In the sanitizer build, leak reports stay off for native games only: SDL's Wayland
  # driver, libdecor's plugin and the GL driver SDL loads and unloads leave blocks whose
  # stacks end in modules already closed, which no suppression can name. Every other
  # sanitizer check stays on.
  DISPLAY=$WL_XDISPLAY e2e_start_game "$workdir" "$WL_RUNTIME" WAYLAND_DISPLAY="$WL_SOCKET" \
    ${WL_XAUTHORITY:+XAUTHORITY="$WL_XAUTHORITY"} \
    SDL_VIDEODRIVER=wayland ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$@"
}

# wl_native_at_title WORKDIR [NAME]: a native game started in WORKDIR and found showing
# the title picture (the search named NAME, "title" by default), on SDL's Wayland driver.
wl_native_at_title() {
  local workdir=$1 name=${2:-title}
  wl_start_native "$workdir"
  wl_wait_picture "$name" "$E2E_SRC/assets/title2.png" 15
  grep -q "video driver wayland" <(e2e_log_text "$workdir") ||
    e2e_fail "the game did not use the Wayland driver: $(e2e_log_text "$workdir")"
}

# wl_over_sdl3: whether the game runs on SDL2's API over SDL3 (sdl2-compat), which loads
# libSDL3 itself: SDL2's library then names it.
wl_over_sdl3() {
  local library
  library=$(realpath "$(ldd "$E2E_GAME" | awk '$1 == "libSDL2-2.0.so.0" { print $3 }')")
  grep -qa 'libSDL3\.so\.0' "$library"
}

# wl_start_xwayland WORKDIR [VAR=VALUE...]: the game through XWayland, on that desktop.
# sway's XWayland lets in only its own user (and there is no authority file to pass): the
# game runs as nobody there, in a working and a runtime folder of nobody's.
wl_start_xwayland() {
  local workdir=$1 runtime=$WL_RUNTIME
  shift
  local prefix=("${E2E_GAME_PREFIX[@]+"${E2E_GAME_PREFIX[@]}"}")
  if [ "$WL_COMPOSITOR" = sway ] && [ ${#WL_SWAY_USER[@]} -gt 0 ]; then
    runtime=$(e2e_new_runtime_dir)
    chown -R nobody "$workdir" "$runtime"
    E2E_GAME_PREFIX=("${WL_SWAY_USER[@]}")
  fi
  DISPLAY=$WL_XDISPLAY e2e_start_game "$workdir" "$runtime" WAYLAND_DISPLAY="$WL_SOCKET" \
    ${WL_XAUTHORITY:+XAUTHORITY="$WL_XAUTHORITY"} SDL_VIDEODRIVER=x11 "$@"
  E2E_GAME_PREFIX=("${prefix[@]+"${prefix[@]}"}")
}

# wl_x11 COMMAND...: the command as an X11 client of the compositor's XWayland.
wl_x11() { env DISPLAY="$WL_XDISPLAY" ${WL_XAUTHORITY:+XAUTHORITY="$WL_XAUTHORITY"} "$@"; }

# wl_x11_active: the window XWayland's root names active (_NET_ACTIVE_WINDOW), in decimal.
wl_x11_active() {
  local id
  id=$(wl_x11 xprop -root _NET_ACTIVE_WINDOW 2>/dev/null |
    sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p')
  [ -n "$id" ] && echo $((id))
}

# --- pictures -------------------------------------------------------------------------------

# wl_pointer_to HX HY [XDOTOOL COMMANDS...]: the host pointer to HX,HY over the
# compositor's window, then the commands. Weston's X11 backend places its pointer absolutely only when
# the host pointer enters its window and otherwise adds up the host's moves; its pointer
# stops at the output's edges and the host's does not, so the two drift apart (under load,
# by whole cells: a tap then lands beside the game). Each move therefore comes in from the
# strip beside the window, and weston's pointer lands where the host's does.
# sway and mutter place their pointer where the host's is, and there the move is direct:
# on sway's XWayland a move that leaves the output and comes back in loses the window's
# pointer (the window sees it enter and leave again at once; the next press goes nowhere).
wl_pointer_to() {
  local hx=$1 hy=$2
  shift 2
  if [ "$WL_COMPOSITOR" != weston ]; then
    DISPLAY=$WL_HOST_DISPLAY timeout 5 xdotool mousemove -- "$hx" "$hy" "$@"
    return
  fi
  DISPLAY=$WL_HOST_DISPLAY timeout 5 xdotool \
    mousemove -- $((WL_HOST_X + WL_DEVICE_W + WL_STRIP / 2)) "$hy" sleep 0.02 \
    mousemove -- "$hx" "$hy" "$@"
}

# The pointer on the output's last pixel (on the host: mutter at a fractional scale shows
# its output in logical pixels, and a pointer off its window is not seen): the compositor draws its cursor from there down
# and to the right, off the output, and never places a window's content over that pixel.
# (sway nested on X shows its pointer as the host's cursor, never in a screenshot: there
# it stays where it is.)
wl_park_pointer() {
  [ "$WL_COMPOSITOR" != sway ] || return 0
  wl_pointer_to $((WL_HOST_X + ${WL_HOST_W:-$WL_DEVICE_W} - 1)) \
    $((WL_HOST_Y + ${WL_HOST_H:-$WL_DEVICE_H} - 1))
}

# wl_shot_once FILE: the compositor's whole output (device pixels; see the top), as PNG
# from weston, else as PPM (ImageMagick reads either by its content): on a loaded machine
# compressing a host's 1800x1400 screen takes seconds, and the search reads PPM anyway.
wl_shot_once() {
  if [ "$WL_COMPOSITOR" != weston ]; then
    local win
    win=$(DISPLAY=$WL_HOST_DISPLAY wl_host_window)
    [ -n "$win" ] && DISPLAY=$WL_HOST_DISPLAY timeout 10 import -window "$win" -depth 8 \
      "ppm:$1" 2>/dev/null
    return
  fi
  local dir
  dir=$(mktemp -d "$E2E_TMP/shot.XXXX")
  (cd "$dir" && WAYLAND_DISPLAY=$WL_SOCKET timeout 10 \
    weston-screenshooter >/dev/null 2>&1) &&
    mv "$dir"/wayland-screenshot*.png "$1" 2>/dev/null
  local ok=$?
  rm -rf "$dir"
  return $ok
}

# wl_find SHOT PICTURE [SCALE]: "X Y" where PICTURE (a PPM or PNG), scaled by SCALE,
# shows exactly in the screenshot; status 1 when it does not.
wl_find() {
  local shot=$1 picture=$2 scale=${3:-1}
  convert "$shot" -alpha off -depth 8 "ppm:$E2E_TMP/find-shot.ppm" &&
    convert "$picture" -alpha off -depth 8 "ppm:$E2E_TMP/find-picture.ppm" &&
    "$WL_FIND" "$E2E_TMP/find-shot.ppm" "$E2E_TMP/find-picture.ppm" "$scale" "${WL_RING:-0}"
}

# wl_wait_picture NAME PICTURE [SECONDS [SCALE]]: waits until the compositor shows
# PICTURE exactly, each pixel as a SCALE x SCALE block (by default WL_K, the game's whole
# scale; with WL_RING=r set, all but its outermost r device pixels), and sets WL_GAME_X/Y
# to where it starts in device pixels; on time-out the last screenshot and the picture
# are kept and the test fails.
wl_wait_picture() {
  local name=$1 picture=$2 seconds=${3:-10} scale=${4:-$WL_K}
  local shot="$E2E_TMP/shot-$name.png" at deadline
  deadline=$(e2e_deadline "$seconds")
  wl_park_pointer
  while true; do
    if wl_shot_once "$shot" && at=$(wl_find "$shot" "$picture" "$scale"); then
      read -r WL_GAME_X WL_GAME_Y <<<"$at"
      rm -f "$shot"
      return 0
    fi
    [ "$(date +%s%3N)" -gt "$deadline" ] && break
    sleep 0.1
  done
  [ -f "$shot" ] && convert "$shot" "png:$E2E_OUT/$name.screen.png"
  convert "$picture" -scale "$((100 * scale))%" "$E2E_OUT/$name.expected.png"
  e2e_fail "$name: $WL_COMPOSITOR does not show the expected picture at scale $scale within $seconds s"
}

# --- input: xdotool on the host, over the compositor's window -------------------------------

# wl_host_point X Y: host coordinates of a game pixel (game coordinates, 640x480), the
# centre of its block at the game's whole scale WL_K; needs WL_GAME_X/Y. KWin 5 nested on
# X at a scale above 1 gives its clients the pointer one device pixel right of and below
# the host's (a window it enters at 240.5,399.5 logical has the motion that follows at
# 241,400): there the host pointer goes to the block's first device pixel, which KWin
# passes on as its second. KWin 6 passes the host's on as it is (240.5,399.5, no motion
# after).
wl_host_point() {
  local at=$((WL_K / 2))
  [ "$WL_COMPOSITOR" != kwin ] || [ "$WL_KWIN_MAJOR" -ge 6 ] || [ "$WL_K" -lt 2 ] ||
    at=$((at - 1))
  echo $((WL_HOST_X + WL_GAME_X + WL_K * $1 + at)) $((WL_HOST_Y + WL_GAME_Y + WL_K * $2 + at))
}

# wl_click X Y: a press held across several frames at a game pixel.
wl_click() {
  local hx hy
  read -r hx hy < <(wl_host_point "$1" "$2")
  wl_pointer_to "$hx" "$hy" sleep 0.05 mousedown 1 sleep "$E2E_HOLD" mouseup 1
  sleep 0.05
}

# wl_tap_cell COLUMN ROW: a click at the cell's centre with no pause between press and
# release.
wl_tap_cell() {
  local hx hy
  read -r hx hy < <(wl_host_point $((80 * $1 + 40)) $((80 * $2 + 40)))
  wl_pointer_to "$hx" "$hy" sleep 0.05 click 1
}

# wl_key KEY: a key held across several frames, to the focused client.
wl_key() {
  DISPLAY=$WL_HOST_DISPLAY timeout 5 xdotool keydown "$1" sleep "$E2E_HOLD" keyup "$1"
  sleep 0.05
}
wl_tap_key() { DISPLAY=$WL_HOST_DISPLAY timeout 5 xdotool key "$1"; }

# --- another client ---------------------------------------------------------------------------

# wl_start_other: a native weston-terminal, which takes the keyboard focus as it opens.
WL_OTHER_PID=
wl_start_other() {
  XDG_RUNTIME_DIR=$WL_RUNTIME WAYLAND_DISPLAY=$WL_SOCKET weston-terminal \
    >"$E2E_TMP/other.log" 2>&1 &
  WL_OTHER_PID=$!
}
# wl_start_other_x11 X Y: an X11 client (xmessage) on XWayland, at X,Y logical pixels,
# 400x300; the compositor gives it the focus as it opens. wl_stop_other ends it.
wl_start_other_x11() {
  env DISPLAY="$WL_XDISPLAY" ${WL_XAUTHORITY:+XAUTHORITY="$WL_XAUTHORITY"} xmessage \
    -name other -geometry "400x300+$1+$2" "another program" >"$E2E_TMP/other.log" 2>&1 &
  WL_OTHER_PID=$!
}
wl_stop_other() {
  e2e_stop_pid "$WL_OTHER_PID"
  WL_OTHER_PID=
}
