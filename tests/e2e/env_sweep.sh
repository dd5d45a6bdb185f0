#!/usr/bin/env bash
# The environment, swept: HOME, XDG_RUNTIME_DIR, XDG_STATE_HOME, XDG_CACHE_HOME, DISPLAY
# and WAYLAND_DISPLAY, each unset, empty, relative, a file, stale or another user's, for
# the first start and for the second, and changed while the first runs (the user's
# runtime folder made or removed too, as a login or a logout does). Never two windows on
# the display: a second start that reaches it ends with 255 and "another copy of Zembrow
# is already running"; a start that cannot reach it ends with 255 and the no-display line.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

e2e_start_x
RUNTIME=$(e2e_new_runtime_dir)
PREFIX=() # what runs the games (nsenter, for the runtime folder's cases)
CASES=0
FAILED=()

# The values: a plain file, a folder that is gone, another user's private folder, a stale
# socket, a socket we listen on and one another user listens on, an unused X display and
# another user's X server.
FILE="$E2E_TMP/a-file"
echo text >"$FILE"
GONE="$E2E_TMP/gone"
OTHERS="$E2E_TMP/others"
mkdir -m 700 "$OTHERS"
# listen PATH: a process listening on a Unix socket at PATH until killed; prints its pid.
listen() {
  perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $ARGV[0],
    Listen => 5) or die "$ARGV[0]: $!"; sleep 600' "$1" >/dev/null 2>&1 &
  echo $!
}
STALE="$E2E_TMP/stale-wayland"
perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $ARGV[0],
  Listen => 5) or die' "$STALE"
LIVE="$RUNTIME/live-wayland"
LISTENERS=("$(listen "$LIVE")")
OTHERS_SOCKET=
OTHERS_X=
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  chown nobody "$OTHERS"
  chmod 711 "$E2E_TMP"
  OTHERS_SOCKET="$OTHERS/wayland-0"
  LISTENERS+=("$(setpriv --reuid=nobody --regid=nogroup --clear-groups perl -MIO::Socket::UNIX \
    -e 'IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $ARGV[0], Listen => 5) or die;
      sleep 600' "$OTHERS_SOCKET" >/dev/null 2>&1 & echo $!)")
  # Another user's X server, which lets in only those holding its cookie.
  as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
  as_nobody sh -c 'xauth -q -f "$1" add :0 . "$(mcookie)"' sh "$OTHERS/xauth" 2>/dev/null ||
    e2e_fail "cannot make another user's X cookie (is xauth installed?)"
  for _ in $(seq 30); do
    number=$((100 + RANDOM % 900))
    displayfd=$(mktemp "$E2E_TMP/others-x.XXXXXX")
    # Started as a command, not through the function: $! is then the X server itself
    # (setpriv execs it), not a subshell whose end would leave the server running.
    setpriv --reuid=nobody --regid=nogroup --clear-groups Xvfb ":$number" -displayfd 3 \
      -auth "$OTHERS/xauth" -nolisten tcp -screen 0 640x480x24 3>"$displayfd" >/dev/null 2>&1 &
    pid=$!
    e2e_poll 15 eval 'e2e_read_display_number "$displayfd" || ! e2e_alive "$pid"' || true
    if e2e_read_display_number "$displayfd"; then
      LISTENERS+=("$pid")
      OTHERS_X=":$number"
      break
    fi
    wait "$pid" 2>/dev/null || true
  done
  [ -n "$OTHERS_X" ] || e2e_fail "no X server of another user could be started"
fi
unused=999
while [ -e "/tmp/.X11-unix/X$unused" ] || [ -e "/tmp/.X$unused-lock" ]; do unused=$((unused + 1)); done
NS=
stop_helpers() {
  local pid
  for pid in "${LISTENERS[@]}" $NS; do e2e_stop_pid "$pid"; done
}
trap 'stop_helpers; e2e_cleanup' EXIT
e2e_poll 5 test -S "$LIVE" || e2e_fail "no listener on $LIVE"
[ -z "$OTHERS_SOCKET" ] || e2e_poll 5 test -S "$OTHERS_SOCKET" || e2e_fail "no listener on $OTHERS_SOCKET"

SETTINGS=()
for var in HOME XDG_RUNTIME_DIR XDG_STATE_HOME XDG_CACHE_HOME; do
  SETTINGS+=("-$var" "$var=" "$var=relative" "$var=$FILE" "$var=$GONE" "$var=$OTHERS")
done
SETTINGS+=(-DISPLAY DISPLAY= DISPLAY=relative "DISPLAY=$FILE" "DISPLAY=:$unused")
[ -z "$OTHERS_X" ] || SETTINGS+=("DISPLAY=$OTHERS_X")
SETTINGS+=(-WAYLAND_DISPLAY WAYLAND_DISPLAY= WAYLAND_DISPLAY=relative "WAYLAND_DISPLAY=$FILE"
  "WAYLAND_DISPLAY=$STALE" "WAYLAND_DISPLAY=$LIVE" "WAYLAND_DISPLAY=live-wayland")
[ -z "$OTHERS_SOCKET" ] || SETTINGS+=("WAYLAND_DISPLAY=$OTHERS_SOCKET")

# start_with SETTING: a game in a fresh working folder, in the test's environment changed by
# SETTING ("VAR=value", "-VAR" to unset it, or "as is"). Sets E2E_GAME_N and E2E_GAME_PID.
start_with() {
  local setting=$1 args=() v workdir
  workdir=$(e2e_new_workdir title)
  [[ $setting != -* ]] || args+=(-u "${setting#-}")
  for v in "XDG_RUNTIME_DIR=$RUNTIME" "DISPLAY=$DISPLAY"; do
    [[ $setting == "-${v%%=*}" || $setting == "${v%%=*}="* ]] || args+=("$v")
  done
  [[ $setting == -* || $setting == "as is" ]] || args+=("$setting")
  e2e_spawn_game "$workdir" ${PREFIX[@]+"${PREFIX[@]}"} env "${args[@]}" "$E2E_GAME"
}

# Whether a start with SETTING reaches the test's display (every DISPLAY value here misses it).
reaches() { [[ $1 != -DISPLAY && $1 != DISPLAY=* ]]; }

# refused WHAT N SETTING: game N ends within 5 s with 255 and the line for SETTING, and no second
# window shows meanwhile; else the case is noted as failed.
refused() {
  local what=$1 n=$2 setting=$3 status err want="another copy of Zembrow is already running"
  reaches "$setting" || want="no display to open a window on"
  local deadline two=
  deadline=$(e2e_deadline 5)
  while e2e_game_running "$n" && [ "$(date +%s%3N)" -le "$deadline" ]; do
    [ "$(e2e_zembrow_windows | grep -c .)" -le 1 ] || {
      two=" beside the first window"
      break
    }
    sleep 0.02
  done
  if e2e_game_running "$n"; then
    FAILED+=("$what: still running$two")
    kill -TERM "$(cat "$E2E_TMP/game$n.pid")"
    e2e_wait_exit "$n" 5 >/dev/null
    return
  fi
  [ -z "$two" ] || FAILED+=("$what: a second window")
  status=$(cat "$E2E_TMP/game$n.status")
  err=$(e2e_stderr "$n")
  # Xlib says itself why another user's X server turned it away, before the game's line.
  [ "$setting" != "DISPLAY=$OTHERS_X" ] ||
    err=$(grep -vx 'Authorization required, but no authorization protocol specified' <<<"$err")
  [ "$status" = 255 ] && [ "$(grep -c . <<<"$err")" = 1 ] && grep -q "^zembrow: $want" <<<"$err" ||
    FAILED+=("$what: status $status, said '$err'")
}

# runs_then_ends WHAT N: game N shows the one window, and SIGTERM ends it with 0.
runs_then_ends() {
  local what=$1 n=$2 status
  e2e_poll 15 e2e_window_or_exit "$n" || true
  if ! e2e_game_running "$n" || ! e2e_one_window; then
    FAILED+=("$what: no window (status $(cat "$E2E_TMP/game$n.status" 2>/dev/null)," \
      "said '$(e2e_stderr "$n")')")
  fi
  if e2e_game_running "$n"; then
    kill -TERM "$(cat "$E2E_TMP/game$n.pid")"
    status=$(e2e_wait_exit "$n" 10)
    [ "$status" = 0 ] || FAILED+=("$what: status $status after SIGTERM")
  fi
}

# pair FIRST SECOND [CHANGE]: a first start, then CHANGE (a command) while it runs, then a
# second start; the second is refused when the first runs on the display.
pair() {
  local first=$1 second=$2 change=${3:-} what="first '$1', second '$2'${3:+, $3}" a b
  CASES=$((CASES + 1))
  start_with "$first"
  a=$E2E_GAME_N
  if ! reaches "$first"; then
    refused "$what: the first" "$a" "$first"
    start_with "$second"
    runs_then_ends "$what: the second" "$E2E_GAME_N"
    return
  fi
  e2e_poll 15 e2e_window_or_exit "$a" || true
  e2e_one_window && e2e_game_running "$a" || {
    FAILED+=("$what: the first shows no window: $(e2e_stderr "$a")")
    return
  }
  [ -z "$change" ] || eval "$change"
  start_with "$second"
  b=$E2E_GAME_N
  refused "$what: the second" "$b" "$second"
  kill -TERM "$(cat "$E2E_TMP/game$a.pid")"
  [ "$(e2e_wait_exit "$a" 10)" = 0 ] || FAILED+=("$what: the first did not end with 0")
}

# Changed first: one first start each, the second as is.
for setting in "${SETTINGS[@]}"; do pair "$setting" "as is"; done
e2e_log "first starts changed: $CASES cases, ${#FAILED[@]} failed so far"

# Changed second: one first start as is for all of them.
start_with "as is"
first=$E2E_GAME_N
e2e_poll 15 e2e_window_or_exit "$first" || true
e2e_one_window || e2e_fail "the first copy shows no window: $(e2e_stderr "$first")"
for setting in "${SETTINGS[@]}"; do
  CASES=$((CASES + 1))
  start_with "$setting"
  refused "second '$setting'" "$E2E_GAME_N" "$setting"
done
kill -TERM "$(cat "$E2E_TMP/game$first.pid")"
[ "$(e2e_wait_exit "$first" 10)" = 0 ] || FAILED+=("the first of the second starts did not end with 0")
e2e_log "second starts changed: $CASES cases, ${#FAILED[@]} failed so far"

# Changed while the first runs.
fresh() { mkdir -m 700 "$1"; }
fresh "$E2E_TMP/run-a"
pair "XDG_RUNTIME_DIR=$E2E_TMP/run-a" "XDG_RUNTIME_DIR=$E2E_TMP/run-a" "rm -rf $E2E_TMP/run-a"
fresh "$E2E_TMP/run-b"
pair "XDG_RUNTIME_DIR=$E2E_TMP/run-b" "XDG_RUNTIME_DIR=$E2E_TMP/run-b" \
  "rm -rf $E2E_TMP/run-b && echo x >$E2E_TMP/run-b"
fresh "$E2E_TMP/home-a"
pair "HOME=$E2E_TMP/home-a" "HOME=$E2E_TMP/home-a" "rm -rf $E2E_TMP/home-a"
fresh "$E2E_TMP/cache-a"
pair "XDG_CACHE_HOME=$E2E_TMP/cache-a" "XDG_CACHE_HOME=$E2E_TMP/cache-b" "rm -rf $E2E_TMP/cache-a"
fresh "$E2E_TMP/state-a"
pair "XDG_STATE_HOME=$E2E_TMP/state-a" "XDG_STATE_HOME=$E2E_TMP/state-a" \
  "rm -rf $E2E_TMP/state-a && echo x >$E2E_TMP/state-a"
# A compositor's socket that stops answering, and a stale one that starts to.
LATE="$E2E_TMP/late-wayland"
late=$(listen "$LATE")
LISTENERS+=("$late")
e2e_poll 5 test -S "$LATE" || e2e_fail "no listener on $LATE"
pair "WAYLAND_DISPLAY=$LATE" "WAYLAND_DISPLAY=$LATE" "e2e_stop_pid $late"
pair "WAYLAND_DISPLAY=$LATE" "WAYLAND_DISPLAY=$LATE" \
  "rm -f $LATE && LISTENERS+=(\$(listen $LATE)) && e2e_poll 5 test -S $LATE"
pair "as is" "WAYLAND_DISPLAY=$LIVE"

# The user's runtime folder made (a login) or removed (a logout) while the first runs:
# in a mount namespace of the test's own, over a /run/user of its own.
if [ "$(id -u)" -eq 0 ] && unshare -m --propagation private true 2>/dev/null; then
  unshare -m --propagation private sh -c 'mount -t tmpfs -o mode=755 zembrow-e2e /run/user &&
    exec sleep 600' &
  NS=$!
  e2e_poll 5 eval 'nsenter -t $NS -m -r -- findmnt -n /run/user >/dev/null 2>&1' ||
    e2e_fail "no /run/user of the test's own"
  in_ns() { nsenter -t "$NS" -m -r -- "$@"; }
  PREFIX=(nsenter -t "$NS" -m -r --)
  uid_dir=/run/user/$(id -u)
  pair "as is" "as is" "in_ns mkdir -m 700 $uid_dir"
  pair "as is" "as is" "in_ns rm -rf $uid_dir"
  pair "as is" "XDG_RUNTIME_DIR=$uid_dir" "in_ns mkdir -m 700 $uid_dir"
  PREFIX=()
else
  e2e_log "the runtime folder's cases need root and mount namespaces: skipped"
fi

e2e_log "$CASES cases, ${#FAILED[@]} failed"
[ ${#FAILED[@]} -eq 0 ] || e2e_fail "$(printf '%s\n' "${FAILED[@]}")"
e2e_pass
