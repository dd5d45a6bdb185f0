# The end-to-end tests under a Wayland compositor; sourced after lib.sh, not run. A script
# calls e2e_init as usual, then
#   wl_init FIND_FRAME        the find_frame tool; skips the test (status 77) without weston
#   wl_start [SCALE]          Xvfb, then weston nested on it with XWayland, at that scale
# and starts games with wl_start_native or wl_start_xwayland. Each test has its own Xvfb,
# weston socket, runtime folder and XWayland display, so tests run side by side.
#
# The game's picture is found in weston's screenshots (weston-screenshooter, which needs
# weston's --debug) by an exact search for the frame expected there; input is real seat
# input: xdotool on the host Xvfb, over weston's window, reaches XWayland and native
# clients alike.

WL_SKIP=77  # ctest's SKIP_RETURN_CODE for these scripts

# wl_init FIND_FRAME: checks the tools; without weston or XWayland the test is skipped.
wl_init() {
  local tool
  for tool in weston weston-screenshooter Xwayland; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED [$E2E_NAME]: $tool is not installed (Debian: apt-get install weston xwayland)" >&2
      E2E_FAILED=0
      exit $WL_SKIP
    fi
  done
  WL_FIND=$(realpath "$1")
  WL_WESTON_PID=
  WL_SCALE=1
  trap 'wl_cleanup; e2e_cleanup' EXIT
}

wl_cleanup() {
  set +e
  # The games first, then weston (which takes its XWayland down), then the host.
  local f
  for f in "$E2E_TMP"/game*.pid; do
    [ -f "$f" ] || continue
    [ -f "${f%.pid}.status" ] || e2e_stop_pid "$(cat "$f")"
  done
  wl_stop_pid "$WL_OTHER_PID"
  wl_stop_pid "$WL_WESTON_PID"
  if [ "$E2E_FAILED" -ne 0 ]; then
    cp "$E2E_TMP"/weston*.log "$E2E_OUT/" 2>/dev/null
    ls "$E2E_TMP"/shot-*.png >/dev/null 2>&1 && cp "$E2E_TMP"/shot-*.png "$E2E_OUT/"
  fi
}

# Like e2e_stop_pid, for a process that is not a child of this shell.
wl_stop_pid() {
  local pid=$1 i
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
}

# wl_start [SCALE]: a host Xvfb and weston on it, WL_LOGICAL_W x WL_LOGICAL_H logical pixels
# at SCALE (1 by default). Sets WL_SOCKET, WL_RUNTIME (weston's and the games' runtime
# folder), WL_XDISPLAY (XWayland's display), WL_HOST_X/Y (where weston's output starts on
# the host).
WL_LOGICAL_W=900
WL_LOGICAL_H=700
wl_start() {
  WL_SCALE=${1:-1}
  [ -n "$E2E_XVFB_PID" ] || wl_start_host
  wl_start_weston
}

# The host X server, weston's window and a strip right of it (no window manager: weston's
# window sits at its top-left and gets the keys under the pointer). The strip is where the
# pointer comes from (see wl_pointer_to).
WL_STRIP=32
wl_start_host() {
  e2e_start_xvfb $((WL_LOGICAL_W * WL_SCALE + WL_STRIP)) $((WL_LOGICAL_H * WL_SCALE))
  WL_HOST_DISPLAY=$DISPLAY
}

# wl_start_weston: weston on the host, in a fresh runtime folder.
wl_start_weston() {
  rm -f "$E2E_TMP/weston.pid" "$E2E_TMP/weston.status"
  WL_WESTONS=$((${WL_WESTONS:-0} + 1))
  WL_LOG="$E2E_TMP/weston$WL_WESTONS.log"
  WL_RUNTIME=$(e2e_new_runtime_dir)
  WL_SOCKET="zembrow-e2e-$$-$RANDOM"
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
  local args=(--backend=x11-backend.so --use-pixman --xwayland --socket="$WL_SOCKET"
    --width="$WL_LOGICAL_W" --height="$WL_LOGICAL_H" --scale="$WL_SCALE" --debug
    --config="$E2E_TMP/weston.ini" --log="$WL_LOG")
  local out="$E2E_TMP/weston$WL_WESTONS.out"
  (
    status=0
    env XDG_RUNTIME_DIR="$WL_RUNTIME" weston "${args[@]}" >"$out" 2>&1 &
    echo $! >"$E2E_TMP/weston.pid"
    wait $! 2>/dev/null || status=$?
    echo "$status" >"$E2E_TMP/weston.status"
  ) &
  E2E_WRAPPERS+=($!)
  e2e_poll 5 test -s "$E2E_TMP/weston.pid" || e2e_fail "weston did not start"
  WL_WESTON_PID=$(cat "$E2E_TMP/weston.pid")
  # XWayland's display: weston takes the lowest X display number whose socket it can bind
  # and says which; a display another test's server holds is never shared.
  e2e_poll 15 grep -q 'xserver listening on display' "$WL_LOG" ||
    e2e_fail "weston did not start its XWayland listener: $(tail -n 5 "$WL_LOG" "$out")"
  WL_XDISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$WL_LOG" | head -n1)
  [ "$WL_XDISPLAY" != "$DISPLAY" ] || e2e_fail "XWayland took the host display $DISPLAY"
  e2e_poll 10 test -S "$WL_RUNTIME/$WL_SOCKET" || e2e_fail "no weston socket"
  local win
  win=$(sed -n 's/.*x11 output .*window id \([0-9]*\).*/\1/p' "$WL_LOG" | head -n1)
  [ -n "$win" ] || e2e_fail "weston named no output window"
  read -r WL_HOST_X WL_HOST_Y < <(e2e_client_origin "$win")
  # Weston's shell is ready when a screenshot can be taken.
  e2e_poll 15 wl_shot_once "$E2E_TMP/first.png" || e2e_fail "weston took no screenshot"
  e2e_log "weston on $DISPLAY at scale $WL_SCALE, socket $WL_SOCKET, XWayland $WL_XDISPLAY"
}

wl_weston_running() { [ ! -f "$E2E_TMP/weston.status" ]; }

# wl_kill_weston SIGNAL: the compositor goes away under its clients.
wl_kill_weston() {
  kill -"$1" "$WL_WESTON_PID"
  e2e_poll 10 test -f "$E2E_TMP/weston.status" || e2e_fail "weston still runs 10 s after SIG$1"
  WL_WESTON_PID=
}

# wl_stop_weston: ends weston with SIGTERM; it must end by itself with status 0.
wl_stop_weston() {
  kill -TERM "$WL_WESTON_PID" 2>/dev/null || true
  e2e_poll 10 test -f "$E2E_TMP/weston.status" || e2e_fail "weston still runs 10 s after SIGTERM"
  [ "$(cat "$E2E_TMP/weston.status")" = 0 ] ||
    e2e_fail "weston ended with status $(cat "$E2E_TMP/weston.status"): $(tail -n 5 "$WL_LOG")"
  WL_WESTON_PID=
}

# --- the game under weston ----------------------------------------------------------------

# wl_start_native WORKDIR [VAR=VALUE...]: the game on weston's own Wayland socket, as a
# Wayland desktop starts it (DISPLAY names XWayland there too).
wl_start_native() {
  local workdir=$1
  shift
  # In the sanitizer build, leak reports stay off for native games only: SDL's Wayland
  # driver, libdecor's plugin and the GL driver SDL loads and unloads leave blocks whose
  # stacks end in modules already closed, which no suppression can name. Every other
  # sanitizer check stays on.
  DISPLAY=$WL_XDISPLAY e2e_start_game "$workdir" "$WL_RUNTIME" WAYLAND_DISPLAY="$WL_SOCKET" \
    SDL_VIDEODRIVER=wayland ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$@"
}

# wl_start_xwayland WORKDIR [VAR=VALUE...]: the game through XWayland, on that desktop.
wl_start_xwayland() {
  local workdir=$1
  shift
  DISPLAY=$WL_XDISPLAY e2e_start_game "$workdir" "$WL_RUNTIME" WAYLAND_DISPLAY="$WL_SOCKET" \
    SDL_VIDEODRIVER=x11 "$@"
}

# --- pictures -------------------------------------------------------------------------------

# wl_pointer_to HX HY [XDOTOOL COMMANDS...]: the host pointer to HX,HY over weston's
# window, then the commands. Weston's X11 backend places its pointer absolutely only when
# the host pointer enters its window and otherwise adds up the host's moves; its pointer
# stops at the output's edges and the host's does not, so the two drift apart (under load,
# by whole cells: a tap then lands beside the game). Each move therefore comes in from the
# strip beside the window, and weston's pointer lands where the host's does.
wl_pointer_to() {
  local hx=$1 hy=$2
  shift 2
  DISPLAY=$WL_HOST_DISPLAY timeout 5 xdotool \
    mousemove -- $((WL_HOST_X + WL_LOGICAL_W * WL_SCALE + WL_STRIP / 2)) "$hy" sleep 0.02 \
    mousemove -- "$hx" "$hy" "$@"
}

# The pointer on the output's last pixel: weston draws its cursor from there down and to
# the right, off the output, and never places a window's content over that pixel.
wl_park_pointer() {
  wl_pointer_to $((WL_HOST_X + WL_LOGICAL_W * WL_SCALE - 1)) \
    $((WL_HOST_Y + WL_LOGICAL_H * WL_SCALE - 1))
}

# wl_shot_once FILE: weston's whole output as PNG (device pixels).
wl_shot_once() {
  local dir
  dir=$(mktemp -d "$E2E_TMP/shot.XXXX")
  (cd "$dir" && XDG_RUNTIME_DIR=$WL_RUNTIME WAYLAND_DISPLAY=$WL_SOCKET timeout 10 \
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
    "$WL_FIND" "$E2E_TMP/find-shot.ppm" "$E2E_TMP/find-picture.ppm" "$scale"
}

# wl_wait_picture NAME PICTURE [SECONDS [SCALE]]: waits until weston shows PICTURE
# exactly, each pixel as a SCALE x SCALE block (the output's scale by default), and sets
# WL_GAME_X/Y to where it starts in device pixels; on time-out the last screenshot and
# the picture are kept and the test fails.
wl_wait_picture() {
  local name=$1 picture=$2 seconds=${3:-10} scale=${4:-$WL_SCALE}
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
  [ -f "$shot" ] && cp "$shot" "$E2E_OUT/$name.screen.png"
  convert "$picture" -scale "$((100 * scale))%" "$E2E_OUT/$name.expected.png"
  e2e_fail "$name: weston does not show the expected picture at scale $scale within $seconds s"
}

# --- input: xdotool on the host, over weston's window ---------------------------------------

# wl_host_point X Y: host coordinates of a game pixel (game coordinates, 640x480), the
# centre of its block at the output's scale; needs WL_GAME_X/Y.
wl_host_point() {
  echo $((WL_HOST_X + WL_GAME_X + WL_SCALE * $1 + WL_SCALE / 2)) \
    $((WL_HOST_Y + WL_GAME_Y + WL_SCALE * $2 + WL_SCALE / 2))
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
wl_stop_other() {
  wl_stop_pid "$WL_OTHER_PID"
  WL_OTHER_PID=
}

# --- the log -------------------------------------------------------------------------------

# wl_log_text WORKDIR: the game's Log.txt as UTF-8.
wl_log_text() { iconv -f UTF-16LE -t UTF-8 "$1/Log.txt" 2>/dev/null | tr -d '\r\357\273\277'; }
