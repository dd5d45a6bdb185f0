# Shared by the end-to-end scripts, the drills, the figures and the screenshot tool;
# sourced, not run. A script sources it and then calls
#   e2e_init GAME SRC OUT [FRAME_TOOL]
# with the game binary, the source folder, an output folder and, for scripts that compare
# whole match frames, the expected_frame tool. Each runs against its own X server and
# window manager, in its own temporary folders, so several scripts (and a developer's own
# game) can run side by side. Run the tests through ctest (ctest -L e2e, or -R e2e_play
# for one); a failing script leaves its screenshots, the expected and difference pictures
# and the game's output in its output folder.
set -euo pipefail

E2E_HOLD=0.15      # seconds a key or button is held: across several 60 Hz frames
# Seconds an input or window command (xdotool, wmctrl) may take before the test calls it
# stuck: a bound for a hung X server, far above what a loaded machine adds.
E2E_INPUT_TIMEOUT=30

# e2e_init GAME SRC OUT [FRAME_TOOL]: sets up the folders and the clean-up on exit.
e2e_init() {
  [ $# -ge 3 ] && [ $# -le 4 ] || {
    echo "usage: e2e_init GAME SRC OUT [FRAME_TOOL]" >&2
    exit 2
  }
  E2E_GAME=$(realpath "$1")
  E2E_SRC=$(realpath "$2")
  E2E_OUT=$3
  E2E_FRAME_TOOL=
  [ $# -lt 4 ] || E2E_FRAME_TOOL=$(realpath "$4")
  E2E_NAME=$(basename "$0" .sh)

  # Never reach the developer's own display or session.
  unset DISPLAY WAYLAND_DISPLAY XAUTHORITY SDL_VIDEODRIVER

  rm -rf "$E2E_OUT"
  mkdir -p "$E2E_OUT"
  E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/zembrow-e2e.XXXXXX")
  E2E_XVFB_PID=
  E2E_WM_PID=
  E2E_GAMES=0     # games started so far; game N keeps its files in $E2E_TMP/gameN.*
  E2E_WRAPPERS=() # the shells that wait for each game and note its exit status
  E2E_FAILED=1    # cleared by e2e_pass
  E2E_START=$(date +%s%3N)
  trap e2e_cleanup EXIT
  trap 'exit 1' INT TERM HUP
}

e2e_log() { echo "[$E2E_NAME $(date +%T.%3N)] $*"; }

e2e_fail() {
  echo "FAIL [$E2E_NAME]: $*" >&2
  echo "$*" >"$E2E_TMP/failure"  # for a caller that runs a part in a subshell
  exit 1
}

e2e_pass() {
  E2E_FAILED=0
  local ms=$(($(date +%s%3N) - E2E_START))
  e2e_log "passed in $((ms / 1000)).$(printf %03d $((ms % 1000))) s"
  exit 0
}

# Stops a process we started, politely and then firmly, and reaps it when it is a child of
# this shell.
e2e_stop_pid() {
  local pid=$1 i
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  wait "$pid" 2>/dev/null || true
}

e2e_cleanup() {
  local n pid
  set +e
  # Every game started, also from a subshell of the script.
  for f in "$E2E_TMP"/game*.pid; do
    [ -f "$f" ] || continue
    [ -f "${f%.pid}.status" ] || e2e_stop_pid "$(cat "$f")"
  done
  for pid in "${E2E_WRAPPERS[@]}"; do wait "$pid" 2>/dev/null; done  # the games' shells
  e2e_stop_other_window
  e2e_stop_pid "$E2E_WM_PID"
  e2e_stop_pid "$E2E_XVFB_PID"
  if [ "$E2E_FAILED" -ne 0 ]; then
    # Everything the games and servers said, next to any frames saved.
    for f in "$E2E_TMP"/*.out "$E2E_TMP"/*.err "$E2E_TMP"/*.log; do
      [ -f "$f" ] && cp "$f" "$E2E_OUT/"
    done
    for f in "$E2E_TMP"/work[0-9]*/Log.txt; do
      [ -f "$f" ] && cp "$f" "$E2E_OUT/$(basename "$(dirname "$f")").Log.txt"
    done
    echo "FAILED [$E2E_NAME]; files kept in $E2E_OUT" >&2
  fi
  rm -rf "$E2E_TMP"
}

# e2e_deadline SECONDS: the time in milliseconds that many whole seconds from now.
e2e_deadline() { echo $(($(date +%s%3N) + $1 * 1000)); }

# e2e_poll SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds; fails (status
# 1) once SECONDS have passed without success.
e2e_poll() {
  local seconds=$1
  shift
  local deadline
  deadline=$(e2e_deadline "$seconds")
  while true; do
    "$@" && return 0
    [ "$(date +%s%3N)" -gt "$deadline" ] && return 1
    sleep 0.05
  done
}

# --- the X server and the window manager ----------------------------------------------

e2e_wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }

# Starts Xvfb on a display it picks itself, then openbox; exports DISPLAY.
e2e_start_x() {
  e2e_start_xvfb "$@"
  e2e_start_wm
  e2e_poll 15 e2e_wm_ready || e2e_fail "openbox did not take over $DISPLAY within 15 s"
  e2e_log "X server $DISPLAY (${1:-1024}x${2:-768}) with openbox"
}

# e2e_start_xvfb [WIDTH HEIGHT]: Xvfb alone, on a display it picks itself; exports
# DISPLAY.
e2e_start_xvfb() {
  local width=${1:-1024} height=${2:-768}
  e2e_spawn_xvfb "${width}x${height}x24"
  E2E_XVFB_PID=$E2E_SPAWNED_XVFB_PID
  export DISPLAY=$E2E_SPAWNED_DISPLAY
}

# Stops the window manager and the X server that e2e_start_x or e2e_start_xvfb started
# (a nested compositor's host too) and unsets DISPLAY, so that a script can start another.
e2e_stop_x() {
  e2e_stop_pid "$E2E_WM_PID"
  e2e_stop_pid "$E2E_XVFB_PID"
  E2E_WM_PID=
  E2E_XVFB_PID=
  unset DISPLAY
}

# e2e_spawn_xvfb WxHxDEPTH: one more Xvfb, on a display number of its own, reachable on
# return. Sets E2E_SPAWNED_XVFB_PID and E2E_SPAWNED_DISPLAY (":N"); stops nothing. The
# number is drawn from 100 to 999, above the first 33 that nested compositors search for
# their XWayland (wlroots looks at no others: where many suites run side by side, their
# X servers filled them); a number another server holds makes Xvfb end at once, and
# another is drawn. The server writes the number once it listens, to a file made for this
# start alone.
e2e_spawn_xvfb() {
  local geometry=$1 displayfd number pid
  for _ in $(seq 30); do
    number=$((100 + RANDOM % 900))
    displayfd=$(mktemp "$E2E_TMP/displayfd.XXXXXX")
    # shellcheck disable=SC2086 # E2E_XVFB_OPTIONS: more of Xvfb's options, word by word
    Xvfb ":$number" -displayfd 3 -noreset -nolisten tcp -screen 0 "$geometry" \
      ${E2E_XVFB_OPTIONS:-} 3>"$displayfd" >"$displayfd.log" 2>&1 &
    pid=$!
    # Only a whole line counts: Xvfb writes the number and a newline once it listens.
    e2e_poll 15 eval 'e2e_read_display_number "$displayfd" || ! e2e_alive "$pid"' ||
      e2e_fail "Xvfb on :$number neither listened nor ended within 15 s: $(cat "$displayfd.log")"
    e2e_read_display_number "$displayfd" && break
    wait "$pid" 2>/dev/null || true
    number=
  done
  [ -n "$number" ] || e2e_fail "no free display for Xvfb in 30 draws: $(cat "$displayfd.log")"
  E2E_SPAWNED_XVFB_PID=$pid
  E2E_SPAWNED_DISPLAY=":$number"
  DISPLAY=$E2E_SPAWNED_DISPLAY e2e_poll 10 timeout 5 xdpyinfo >/dev/null 2>&1 ||
    e2e_fail "cannot reach Xvfb on $E2E_SPAWNED_DISPLAY"
}
# e2e_alive PID: the process runs (a child that ended and is not yet reaped does not).
e2e_alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}
e2e_read_display_number() {
  local line
  IFS= read -r line <"$1" && [[ $line =~ ^[0-9]+$ ]]
}

# Starts openbox on $DISPLAY and returns at once; sets E2E_WM_PID.
e2e_start_wm() {
  mkdir -p "$E2E_TMP/wm-config" "$E2E_TMP/wm-cache" "$E2E_TMP/wm-data"
  XDG_CONFIG_HOME="$E2E_TMP/wm-config" XDG_CACHE_HOME="$E2E_TMP/wm-cache" \
    XDG_DATA_HOME="$E2E_TMP/wm-data" \
    openbox --sm-disable --config-file "$E2E_SRC/tests/e2e/openbox-rc.xml" \
    >"$E2E_TMP/openbox.log" 2>&1 &
  E2E_WM_PID=$!
}

e2e_screen_size() { xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}'; }

# --- the game ---------------------------------------------------------------------------

# A fresh working folder; with "title" the title picture is copied in. Prints its path.
e2e_new_workdir() {
  local dir
  dir=$(mktemp -d "$E2E_TMP/work.XXXX")
  if [ "${1:-}" = title ]; then
    [ -f "$E2E_SRC/assets/title2.png" ] || e2e_fail "assets/title2.png is missing"
    cp "$E2E_SRC/assets/title2.png" "$dir/"
  fi
  echo "$dir"
}

# e2e_game_for_nobody: lets the games started from here on run as nobody: when nobody
# cannot run E2E_GAME where it is (a build under root's home, closed to others), it runs
# a copy in $E2E_TMP, opened to others for search only.
e2e_game_for_nobody() {
  setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$E2E_GAME" && return 0
  chmod 711 "$E2E_TMP"
  cp "$E2E_GAME" "$E2E_TMP/zembrow"
  E2E_GAME=$E2E_TMP/zembrow
  e2e_log "nobody cannot reach the game where it is: a copy runs, $E2E_GAME"
}

# A private runtime folder (0700) for the one-copy lock. Prints its path.
e2e_new_runtime_dir() {
  local dir
  dir=$(mktemp -d "$E2E_TMP/runtime.XXXX")
  chmod 700 "$dir"
  echo "$dir"
}

E2E_GAME_ARGS=()    # command-line arguments for the games started from here on
E2E_GAME_PREFIX=()  # a command that runs the games started from here on (e.g. env -i)

# e2e_spawn_game WORKDIR COMMAND...: the bookkeeping of every game's start. Takes the
# next game number N (past any $E2E_TMP/workN there already), links WORKDIR as
# $E2E_TMP/workN and runs COMMAND (which execs the game: its pid is the game's) in
# WORKDIR, in the background, its stdout and stderr in $E2E_TMP/gameN.{out,err}. A shell
# of its own waits for it and writes its exit status to gameN.status; gameN.pid appears
# whole once it runs. Sets E2E_GAME_N and E2E_GAME_PID; fails the test when the game does
# not start within 5 s.
e2e_spawn_game() {
  local workdir=$1
  shift
  E2E_GAMES=$((E2E_GAMES + 1))
  while [ -e "$E2E_TMP/work$E2E_GAMES" ]; do E2E_GAMES=$((E2E_GAMES + 1)); done
  local n=$E2E_GAMES
  ln -s "$workdir" "$E2E_TMP/work$n"
  (
    cd "$workdir"
    "$@" >"$E2E_TMP/game$n.out" 2>"$E2E_TMP/game$n.err" &
    echo $! >"$E2E_TMP/game$n.pid.tmp"
    mv "$E2E_TMP/game$n.pid.tmp" "$E2E_TMP/game$n.pid"
    status=0
    wait $! 2>/dev/null || status=$?
    echo "$status" >"$E2E_TMP/game$n.status"
  ) &
  E2E_WRAPPERS+=($!)
  e2e_poll 5 test -f "$E2E_TMP/game$n.pid" || e2e_fail "game $n did not start: $*"
  E2E_GAME_N=$n
  E2E_GAME_PID=$(cat "$E2E_TMP/game$n.pid")
}

# e2e_start_game WORKDIR RUNTIME_DIR [VAR=VALUE...]: starts the game in WORKDIR, through
# E2E_GAME_PREFIX and with E2E_GAME_ARGS, as e2e_spawn_game says. Extra VAR=VALUE
# arguments go into its environment (after DISPLAY, so DISPLAY=... there wins).
e2e_start_game() {
  local workdir=$1 runtime=$2
  shift 2
  e2e_spawn_game "$workdir" ${E2E_GAME_PREFIX[@]+"${E2E_GAME_PREFIX[@]}"} \
    env XDG_RUNTIME_DIR="$runtime" ${DISPLAY:+DISPLAY="$DISPLAY"} "$@" "$E2E_GAME" \
    ${E2E_GAME_ARGS[@]+"${E2E_GAME_ARGS[@]}"}
  e2e_log "game $E2E_GAME_N started (pid $E2E_GAME_PID) in $workdir"
}

e2e_game_running() { [ ! -f "$E2E_TMP/game$1.status" ]; }

# e2e_wait_exit N SECONDS: waits for game N to end and prints its exit status.
e2e_wait_exit() {
  local n=$1 seconds=$2
  e2e_poll "$seconds" test -f "$E2E_TMP/game$n.status" ||
    e2e_fail "game $n still runs ${seconds} s later"
  cat "$E2E_TMP/game$n.status"
}

e2e_stderr() { cat "$E2E_TMP/game$1.err"; }

# --- the log and the lock ------------------------------------------------------------------

# e2e_log_text WORKDIR: the game's Log.txt as UTF-8 text, without carriage returns and
# byte-order mark (nothing when there is no log yet).
e2e_log_text() { iconv -f UTF-16LE -t UTF-8 "$1/Log.txt" 2>/dev/null | tr -d '\r\357\273\277'; }

# e2e_last_log_line WORKDIR: the log's last line without its time and indent.
e2e_last_log_line() { e2e_log_text "$1" | tail -n1 | sed 's/^[0-9]*:\t*//'; }

# e2e_held_lock N: the lock files game N holds open, one a line (nothing when it holds
# none): the game takes its lock in every place that can hold it.
e2e_held_lock() {
  local pid fd
  pid=$(cat "$E2E_TMP/game$1.pid")
  for fd in /proc/"$pid"/fd/*; do readlink "$fd"; done | grep '/zembrow\..*\.lock$' || true
}

# e2e_lock_free FILES: nobody holds the lock on any of FILES (one a line).
e2e_lock_free() {
  local f
  while IFS= read -r f; do
    [ -z "$f" ] || flock -n "$f" true || return 1
  done <<<"$1"
}

# e2e_ended_in_order WHAT WORKDIR LOCK [LAST [WRONG_END]]: the current game ends within 5 s
# with status 0, LAST as its log's last line (the orderly end's, "Zembrow shut down", by
# default) and LOCK free; else the test fails, its message starting with WHAT (and saying
# WRONG_END, "the log does not end in order" by default, for another last line). Sets
# E2E_ENDED_MS: the time (date +%s%3N) its end was seen.
e2e_ended_in_order() {
  local what=$1 workdir=$2 lock=$3 last=${4:-Zembrow shut down}
  local wrong_end=${5:-the log does not end in order} status
  status=$(e2e_wait_exit "$E2E_GAME_N" 5)
  E2E_ENDED_MS=$(date +%s%3N)
  [ "$status" = 0 ] || e2e_fail "$what: status $status"
  [ "$(e2e_last_log_line "$workdir")" = "$last" ] ||
    e2e_fail "$what: $wrong_end: $(e2e_log_text "$workdir")"
  e2e_lock_free "$lock" || e2e_fail "$what: the lock is still held"
}

# e2e_lost_its_display WHAT WORKDIR LOCK SECONDS: the current game, whose display or
# compositor has just gone, ends within SECONDS with status 1, "zembrow: lost the
# connection to the display" alone on stderr (no text of Xlib's own), that line in its log
# and LOCK free; else the test fails, its message starting with WHAT.
e2e_lost_its_display() {
  local what=$1 workdir=$2 lock=$3 seconds=$4 line="lost the connection to the display"
  local status err
  status=$(e2e_wait_exit "$E2E_GAME_N" "$seconds")
  err=$(e2e_stderr "$E2E_GAME_N")
  [ "$status" = 1 ] ||
    e2e_fail "$what: status $status; stderr: '$err'; log: $(e2e_log_text "$workdir")"
  ! grep -q "X Error" <<<"$err" || e2e_fail "$what: Xlib's text on stderr: '$err'"
  [ "$err" = "zembrow: $line" ] || e2e_fail "$what: want that one line on stderr, got: '$err'"
  e2e_log_text "$workdir" | grep -q "$line" ||
    e2e_fail "$what: not in the log: $(e2e_log_text "$workdir")"
  e2e_lock_free "$lock" || e2e_fail "$what: the lock is still held"
}

# e2e_signal_storm SIG...: sends the signals in turn to the current game, as fast as the
# shell can, until it is gone (at most 5 s).
e2e_signal_storm() {
  local deadline n sig
  deadline=$(e2e_deadline 5)
  while [ "$(date +%s%3N)" -lt "$deadline" ]; do
    for n in $(seq 50); do
      for sig in "$@"; do kill -"$sig" "$E2E_GAME_PID" 2>/dev/null || return 0; done
    done
  done
}

# e2e_fonts_conf NAME [FOLDER...]: a fontconfig configuration that finds the fonts in the
# folders given and no others (none: no font at all), with a cache of its own; prints the
# path of its file, $E2E_TMP/fonts-NAME.conf, for FONTCONFIG_FILE.
e2e_fonts_conf() {
  local name=$1 dirs= dir
  shift
  for dir in "$@"; do dirs+="<dir>$dir</dir>"; done
  printf '<?xml version="1.0"?>\n<fontconfig>%s<cachedir>%s</cachedir></fontconfig>\n' \
    "$dirs" "$E2E_TMP/fc-cache-$name" >"$E2E_TMP/fonts-$name.conf"
  echo "$E2E_TMP/fonts-$name.conf"
}

# e2e_big_title FILE: a legal title picture at the size limit (4096x4096, 16 Mpixel) that
# does not compress: random RGB, deflated at the fastest level, about 50 MB.
e2e_big_title() {
  python3 - "$1" <<'EOF'
import os, struct, sys, zlib
side = 4096
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
z = zlib.compressobj(1)
rows = [z.compress(b"\0" + os.urandom(side * 3)) for _ in range(side)] + [z.flush()]
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)))
    f.write(chunk(b"IDAT", b"".join(rows)) + chunk(b"IEND", b""))
EOF
}

# All visible windows named exactly "Zembrow", one id a line.
e2e_zembrow_windows() { xdotool search --onlyvisible --name '^Zembrow$' 2>/dev/null || true; }

e2e_one_window() {
  local ids
  ids=$(e2e_zembrow_windows)
  [ -n "$ids" ] && [ "$(echo "$ids" | wc -l)" -eq 1 ]
}
e2e_any_window() { [ -n "$(e2e_zembrow_windows)" ]; }

# e2e_wait_window N: waits until game N shows its window and has the keyboard focus;
# prints the window id.
e2e_wait_window() {
  local n=$1 id
  e2e_poll 15 e2e_window_or_exit "$n" || e2e_fail "no Zembrow window from game $n within 15 s"
  e2e_game_running "$n" ||
    e2e_fail "game $n ended with status $(cat "$E2E_TMP/game$n.status"): $(e2e_stderr "$n")"
  id=$(e2e_zembrow_windows)
  [ "$(echo "$id" | wc -l)" -eq 1 ] || e2e_fail "more than one Zembrow window: $id"
  e2e_poll 10 e2e_has_focus "$id" || e2e_fail "window $id did not get the keyboard focus"
  echo "$id"
}
e2e_window_or_exit() { e2e_any_window || ! e2e_game_running "$1"; }

# e2e_window_named NAME: waits (10 s at most) for the one viewable window of that name;
# prints its id.
e2e_window_named() {
  local id
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)
    [ -z "$id" ] || {
      echo "$id"
      return
    }
    sleep 0.05
  done
  e2e_fail "no window called $1"
}

# e2e_windows_stay N WANT LISTER...: while game N runs (5 s at most), the window list the
# command LISTER prints stays WANT; status 1 as soon as it differs.
e2e_windows_stay() {
  local n=$1 want=$2 deadline
  shift 2
  deadline=$(e2e_deadline 5)
  while e2e_game_running "$n" && [ "$(date +%s%3N)" -le "$deadline" ]; do
    [ "$("$@")" = "$want" ] || return 1
    sleep 0.02
  done
}

# e2e_launch WORKDIR RUNTIME_DIR [VAR=VALUE...]: e2e_start_game, then waits for the
# game's window and its focus. Sets E2E_GAME_N, E2E_GAME_PID, E2E_WIN (the window id) and
# E2E_OX, E2E_OY (the screen position of its client area's top-left pixel). Not to be
# called in $(...): the variables would stay in the subshell.
e2e_launch() {
  e2e_start_game "$@"
  E2E_WIN=$(e2e_wait_window "$E2E_GAME_N")
  read -r E2E_OX E2E_OY < <(e2e_client_origin "$E2E_WIN")
}
e2e_has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

# --- input: held across at least one 60 Hz frame, modifiers always released -------------

# e2e_key KEY: press and release one key (xdotool key name) in the focused window.
e2e_key() {
  timeout "$E2E_INPUT_TIMEOUT" xdotool keydown "$1" sleep "$E2E_HOLD" keyup "$1" ||
    e2e_fail "xdotool did not press $1 (status $?)"
  sleep 0.05
}

# Alt+F4 to the focused window: the window manager's close. Openbox closes the window it
# has seen take the focus, which on a loaded machine can come a while after the X server
# gave it: sent once the manager names the focused window active (status 1 if it never
# does).
e2e_alt_f4() {
  e2e_poll 10 e2e_wm_sees_focus || return 1
  timeout "$E2E_INPUT_TIMEOUT" xdotool keydown alt keydown F4 sleep 0.2 keyup F4 keyup alt ||
    e2e_fail "xdotool did not press Alt+F4 (status $?)"
}
e2e_wm_sees_focus() {
  local focus active
  focus=$(xdotool getwindowfocus 2>/dev/null) || return 1
  active=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | sed -n 's/.*# \(0x[0-9a-fA-F]*\).*/\1/p')
  [ -n "$active" ] && [ $((active)) -eq "$focus" ]
}

# e2e_screen_click X Y: a left click at a screen position, whatever window is there.
e2e_screen_click() {
  timeout "$E2E_INPUT_TIMEOUT" xdotool mousemove -- "$1" "$2" sleep 0.05 mousedown 1 \
    sleep "$E2E_HOLD" mouseup 1 || e2e_fail "xdotool did not click at $1,$2 (status $?)"
  sleep 0.05
}

# Minimised, as the window manager says.
e2e_hidden() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_HIDDEN; }

# e2e_activate WINDOW: raises and focuses it; status 1 if it does not get the focus.
e2e_activate() {
  timeout 10 xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
  e2e_poll 10 e2e_has_focus "$1"
}

# e2e_start_other_window X Y: another X client at a screen position, to take the focus
# or cover the game; sets E2E_OTHER_WIN.
E2E_OTHER_PID=
e2e_start_other_window() {
  xmessage -geometry "+$1+$2" -name zembrow-e2e-other "another window" >/dev/null 2>&1 &
  E2E_OTHER_PID=$!
  e2e_poll 10 eval '[ -n "$(xdotool search --onlyvisible --classname zembrow-e2e-other 2>/dev/null)" ]' ||
    e2e_fail "the other window did not appear"
  E2E_OTHER_WIN=$(xdotool search --onlyvisible --classname zembrow-e2e-other | head -n1)
}
e2e_stop_other_window() {
  e2e_stop_pid "$E2E_OTHER_PID"
  E2E_OTHER_PID=
}

# e2e_client_origin WINDOW: the screen position of the client area's top-left pixel.
e2e_client_origin() {
  xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
    END {print x, y}'
}

# e2e_click WINDOW X Y: a left click at client coordinates (which may lie outside it).
e2e_click() {
  local ox oy
  read -r ox oy < <(e2e_client_origin "$1")
  timeout "$E2E_INPUT_TIMEOUT" xdotool mousemove -- $((ox + $2)) $((oy + $3)) sleep 0.05 \
    mousedown 1 sleep "$E2E_HOLD" mouseup 1 ||
    e2e_fail "xdotool did not click at $2,$3 (status $?)"
  sleep 0.05
}

# --- pictures -----------------------------------------------------------------------------

# e2e_shot WINDOW FILE [WxH]: the client area as PNG; it must be that size (640x480 by
# default, more at a desktop scale). Retried for up to 15 s while the window manager still
# animates a restore (a grab then comes out smaller), later on a loaded machine.
e2e_shot() {
  local size=${3:-640x480}
  e2e_poll 15 e2e_shot_once "$1" "$2" "$size" ||
    e2e_fail "no $size screenshot of $1: $(identify -format '%wx%h' "$2" 2>&1)"
}
e2e_shot_once() {
  timeout 10 import -window "$1" "png:$2" 2>/dev/null &&
    [ "$(identify -format '%wx%h' "$2" 2>/dev/null)" = "$3" ]
}

# e2e_pixel FILE X Y: "R G B" of one pixel.
e2e_pixel() {
  convert "$1" -crop "1x1+$2+$3" +repage -depth 8 \
    -format '%[fx:int(255*r+.5)] %[fx:int(255*g+.5)] %[fx:int(255*b+.5)]' info:
}

# e2e_wait_pixel WINDOW X Y "R G B" SECONDS: until the window shows that colour there;
# status 1 if it does not in time.
e2e_wait_pixel() {
  local win=$1 x=$2 y=$3 want=$4 seconds=$5 shot="$E2E_TMP/wait_pixel.png"
  e2e_poll "$seconds" eval 'e2e_shot "$win" "$shot" && [ "$(e2e_pixel "$shot" "$x" "$y")" = "$want" ]'
}

E2E_RED="255 0 0"
E2E_BLUE="0 0 255"
E2E_TEAL="0 128 128"

# e2e_place WINDOW COLUMN ROW COLOUR: clicks the cell's centre and waits for the piece.
e2e_place() {
  e2e_click_cell "$1" "$2" "$3"
  e2e_wait_pixel "$1" $((40 + 80 * $2)) $((40 + 80 * $3)) "$4" 5
}

# e2e_red_wins_in_column_0 WINDOW: from an empty board, Red stacks column 0 and Blue
# column 1 until Red's fourth piece wins; each piece is waited for. 1 (with the move on
# stderr) when a piece does not show.
e2e_red_wins_in_column_0() {
  local move c r colour
  for move in "0 5 $E2E_RED" "1 5 $E2E_BLUE" "0 4 $E2E_RED" "1 4 $E2E_BLUE" "0 3 $E2E_RED" \
    "1 3 $E2E_BLUE" "0 2 $E2E_RED"; do
    read -r c r colour <<<"$move"
    e2e_place "$1" "$c" "$r" "$colour" || {
      echo "move to $c,$r not shown" >&2
      return 1
    }
  done
}

# e2e_close_in_background unfocused|minimised RUNTIME_DIR: a game closed by the window
# manager while it waits in the background: behind another window in a match, or
# minimised at the title. Sets E2E_CLOSE_STATUS to its exit status and E2E_GAME_N.
e2e_close_in_background() {
  local where=$1 runtime=$2
  e2e_launch "$(e2e_new_workdir title)" "$runtime"
  if [ "$where" = unfocused ]; then
    e2e_start_match "$E2E_WIN" || e2e_fail "Z did not start a match"
    e2e_start_other_window 0 0
    e2e_activate "$E2E_OTHER_WIN" || e2e_fail "the other window did not take the focus"
  else
    timeout "$E2E_INPUT_TIMEOUT" xdotool windowminimize "$E2E_WIN"
    e2e_poll 5 e2e_hidden "$E2E_WIN" || e2e_fail "the window did not minimise"
  fi
  timeout "$E2E_INPUT_TIMEOUT" wmctrl -i -c "$E2E_WIN"
  E2E_CLOSE_STATUS=$(e2e_wait_exit "$E2E_GAME_N" 10)
  [ "$where" != unfocused ] || e2e_stop_other_window
}

# e2e_start_match WINDOW: Z at the title, then waits for the teal board. Z is pressed
# again if no board shows: a title turn that outlasts the press on a loaded machine does
# not see it, and Z in a match does nothing.
e2e_start_match() {
  local i
  for i in 1 2 3; do
    e2e_key z
    e2e_wait_pixel "$1" 10 10 "$E2E_TEAL" 3 && return 0
  done
  return 1
}

# e2e_quit_game N: ends game N from a match or the title with Esc presses; prints its
# exit status.
e2e_quit_game() {
  local n=$1 i
  for i in 1 2 3; do
    e2e_game_running "$n" || break
    e2e_key Escape
    sleep 0.3
  done
  e2e_wait_exit "$n" 10
}

# e2e_expected FILE ROW0..ROW5: the frame of a match showing that board.
e2e_expected() {
  local file=$1
  shift
  [ -n "$E2E_FRAME_TOOL" ] || e2e_fail "e2e_expected needs the expected_frame tool (e2e_init)"
  "$E2E_FRAME_TOOL" "$file" "$@" || e2e_fail "expected_frame failed"
}

# e2e_differing A B: the number of pixels that differ between two pictures.
e2e_differing() {
  local out
  out=$(compare -metric AE "$1" "$2" null: 2>&1) || true
  [[ "$out" =~ ^[0-9]+$ ]] || out=$(echo "$out" | awk '{print $1}')
  echo "$out"
}

# Keeps the actual and expected pictures and a difference picture in the output folder.
e2e_save_mismatch() {
  local name=$1 actual=$2 expected=$3
  cp "$actual" "$E2E_OUT/$name.actual.png"
  convert "$expected" "$E2E_OUT/$name.expected.png"
  compare "$actual" "$expected" "$E2E_OUT/$name.diff.png" 2>/dev/null || true
}

# e2e_wait_frame NAME WINDOW EXPECTED [SECONDS [RECT...]]: waits until the client area
# equals EXPECTED exactly (outside the rectangles "x0,y0 x1,y1" given, if any), the
# screenshots taken at EXPECTED's size; on time-out the last screenshot is kept with the
# expected and difference pictures and the test fails. The last screenshot stays in
# $E2E_TMP/NAME.png.
e2e_wait_frame() {
  local name=$1 window=$2 expected=$3 seconds=${4:-10}
  shift $(($# < 4 ? $# : 4))
  local shot="$E2E_TMP/$name.png" deadline differing size
  local actual=$shot wanted=$expected
  size=$(identify -format '%wx%h' "$expected") || e2e_fail "$name: cannot read $expected"
  if [ $# -gt 0 ]; then
    actual="$E2E_TMP/$name.blanked.png"
    wanted="$E2E_TMP/$name.expected-blanked.png"
    e2e_blank "$expected" "$wanted" "$@"
  fi
  deadline=$(e2e_deadline "$seconds")
  while true; do
    e2e_shot "$window" "$shot" "$size"
    [ $# -gt 0 ] && e2e_blank "$shot" "$actual" "$@"
    differing=$(e2e_differing "$actual" "$wanted")
    [ "$differing" = 0 ] && return 0
    [ "$(date +%s%3N)" -gt "$deadline" ] && break
    sleep 0.1
  done
  e2e_save_mismatch "$name" "$actual" "$wanted"
  [ "$actual" = "$shot" ] || cp "$shot" "$E2E_OUT/$name.screen.png"
  e2e_fail "$name: $differing pixels differ from the expected frame"
}

# e2e_blank FILE OUT RECT...: a copy of FILE with each rectangle "x0,y0 x1,y1" (corners
# included) painted magenta, to compare two frames outside those areas.
e2e_blank() {
  local file=$1 out=$2
  shift 2
  local draw=()
  for rect in "$@"; do draw+=(-draw "rectangle $rect"); done
  convert "$file" -fill magenta "${draw[@]}" "png:$out"
}

# e2e_colours FILE X0 Y0 X1 Y1: the colours inside that box (corners included), one line
# each: "COUNT R G B".
e2e_colours() {
  local file=$1 x0=$2 y0=$3 x1=$4 y1=$5
  convert "$file" -crop "$((x1 - x0 + 1))x$((y1 - y0 + 1))+$x0+$y0" +repage \
    -format %c histogram:info:- |
    sed -nE 's/^ *([0-9]+): *\( *([0-9]+), *([0-9]+), *([0-9]+).*/\1 \2 \3 \4/p'
}

# e2e_steps NAME CLICK SHOWN STEP...: plays each STEP, "COLUMN ROW DX DY|ROW0 ... ROW5":
# CLICK X Y at that point of the cell (DX DY game pixels from its top-left pixel), then
# SHOWN NAMEi EXPECTED, which waits for the frame of that board (i counts the steps from
# 1). CLICK and SHOWN are commands, so that X11 and Wayland scripts share the table.
e2e_steps() {
  local name=$1 click=$2 shown=$3 i=0 step column row dx dy rows
  shift 3
  for step in "$@"; do
    i=$((i + 1))
    read -r column row dx dy <<<"${step%%|*}"
    read -r -a rows <<<"${step#*|}"
    "$click" $((80 * column + dx)) $((80 * row + dy))
    e2e_expected "$E2E_TMP/$name$i.ppm" "${rows[@]}"
    "$shown" "$name$i" "$E2E_TMP/$name$i.ppm"
  done
}

# e2e_click_cell WINDOW COLUMN ROW [DX DY]: a click in a cell, at its centre or at an
# offset from its top-left pixel.
e2e_click_cell() {
  local window=$1 column=$2 row=$3
  local dx=${4:-40} dy=${5:-40}
  e2e_click "$window" $((80 * column + dx)) $((80 * row + dy))
}
