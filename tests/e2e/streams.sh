#!/usr/bin/env bash
# The standard streams a launcher, a service or a shell may hand the game, swept: each of
# 0, 1 and 2 in turn (and all three together) closed, /dev/null, a pipe nobody reads (full
# already), a pipe whose other end has gone, a file on a full file system. In each case the
# game plays a match to its end, Esc ends it with 0, and Log.txt is whole (UTF-16LE with its
# byte-order mark, an even length, "Zembrow shut down" last); a second copy ends with 255,
# and a copy whose display goes away ends with 1, with "lost the connection to the display"
# in its log. The font found offers no Japanese characters, so the game tells the player
# so during play: a line that a blocking or killing stderr would not let through.
#
# Each case runs on its own, so that one that fails does not hide the others: one row a
# case and part (status, ms from the start, the Esc press or the display's end to the
# exit, last log line), then the verdict.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

e2e_start_x
runtime=$(e2e_new_runtime_dir)

# Fonts without Japanese characters, in a configuration of the test's own.
mkdir -p "$E2E_TMP/fontconfig"
cat >"$E2E_TMP/fontconfig/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/opentype/urw-base35</dir>
  <cachedir>$E2E_TMP/fontconfig/cache</cachedir>
  <alias><family>monospace</family><prefer><family>Nimbus Mono PS</family></prefer></alias>
</fontconfig>
EOF
[ -d /usr/share/fonts/opentype/urw-base35 ] || e2e_fail "fonts-urw-base35 is not installed"
export FONTCONFIG_FILE="$E2E_TMP/fontconfig/fonts.conf"
said="no font with Japanese characters found"

# A file system with no room left: a small tmpfs filled up where we may mount one (root),
# else /dev/full, which fails every write the same way.
full=$E2E_TMP/full
mkdir -p "$full"
# On the way out, however it comes: the FIFO's holder ended and the file system unmounted.
trap 'stream_let_go; umount "$full" 2>/dev/null; e2e_cleanup' EXIT
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=64k zembrow-full "$full" 2>/dev/null; then
  : >"$full/stream"
  dd if=/dev/zero of="$full/fill" bs=4k 2>/dev/null || true
  full_file=$full/stream
else
  full_file=/dev/full
fi
e2e_log "a full file system: $full_file"

fifo=$E2E_TMP/stream.fifo
rows=$E2E_TMP/rows
: >"$rows"

# The redirection that gives descriptor FD the state STATE, for bash's exec. A pipe is a
# FIFO whose other end a process of the test holds (stream_hold) without ever reading or
# writing it.
stream_redirection() {
  local fd=$1 state=$2 dir='>'
  [ "$fd" = 0 ] && dir='<'
  case $state in
    closed) echo "$fd$dir&-" ;;
    devnull) echo "$fd$dir/dev/null" ;;
    full-pipe | no-reader) echo "$fd$dir$fifo" ;;
    full-fs) echo "$fd$dir$full_file" ;;
    all-closed) echo "0<&- 1>&- 2>&-" ;;
  esac
}

# Holds the FIFO's other end (both ends: opening it can never wait), until stream_let_go.
stream_hold() {
  sleep 3600 0<>"$fifo" >/dev/null 2>&1 &
  local pid=$!
  echo "$pid" >"$E2E_TMP/holder"
  e2e_poll 5 eval '[ "$(readlink /proc/$pid/fd/0 2>/dev/null)" = "$fifo" ]' ||
    e2e_fail "the FIFO's other end was not taken"
}
stream_let_go() {
  [ -f "$E2E_TMP/holder" ] || return 0
  kill -KILL "$(cat "$E2E_TMP/holder")" 2>/dev/null || true
  wait "$(cat "$E2E_TMP/holder")" 2>/dev/null || true
  rm -f "$E2E_TMP/holder"
}

# Readies what STATE needs before a game starts.
stream_before() {
  case $1 in
    full-pipe | no-reader)
      rm -f "$fifo"
      mkfifo "$fifo"
      stream_hold
      # Filled before the game starts, as by a launcher that never reads what it captures.
      # (Writes of a page each, until the pipe takes no more, whatever its size.)
      if [ "$1" = full-pipe ]; then
        dd if=/dev/zero of="$fifo" bs=4096 count=1024 oflag=nonblock 2>/dev/null || true
      fi
      ;;
  esac
}
# For no-reader, once the game's process holds its end of the FIFO, nobody is left at the
# other; only then does the game's program start (stream_game), so that nothing it writes
# finds a reader.
stream_started() {
  [ "$1" = no-reader ] || return 0
  e2e_poll 5 eval '[ "$(readlink /proc/$E2E_GAME_PID/fd/$fd 2>/dev/null)" = "$fifo" ]' ||
    e2e_fail "game $E2E_GAME_N did not open the FIFO"
  stream_let_go
}
cat >"$E2E_TMP/after-holder" <<'EOF'
# after-holder HOLDER_FILE COMMAND...: runs COMMAND once the FIFO's holder is gone.
holder=$1
shift
while [ -e "$holder" ]; do sleep 0.01; done
exec "$@"
EOF
stream_after() { stream_let_go; }

# stream_game WORKDIR DISPLAY REDIRECTION: a game started by e2e_spawn_game, its standard
# streams as REDIRECTION then makes them (it applies after the usual output files).
stream_game() {
  local workdir=$1 display=$2 redirection=$3 command
  printf -v command 'exec env XDG_RUNTIME_DIR=%q DISPLAY=%q' "$runtime" "$display"
  [ "$state" != no-reader ] ||
    printf -v command '%s sh %q %q' "$command" "$E2E_TMP/after-holder" "$E2E_TMP/holder"
  printf -v command '%s %q %s' "$command" "$E2E_GAME" "$redirection"
  e2e_spawn_game "$workdir" eval "$command"
  echo "$E2E_GAME_N" >>"$E2E_TMP/case_games"
}

# stream_end N SECONDS [START]: prints "STATUS MS" once game N ends, MS since START (date
# +%s%3N; now by default); "running -" if it still runs SECONDS later.
stream_end() {
  local n=$1 start=${3:-$(date +%s%3N)}
  if e2e_poll "$2" test -f "$E2E_TMP/game$n.status"; then
    echo "$(cat "$E2E_TMP/game$n.status") $(($(date +%s%3N) - start))"
  else
    echo "running -"
  fi
}

# What is wrong with WORKDIR's log ("" when it is whole and ends with LAST).
stream_log_fault() {
  local log=$1/Log.txt last=$2 size
  [ -f "$log" ] || {
    printf '%s' "no log; "
    return
  }
  size=$(stat -c %s "$log")
  [ $((size % 2)) = 0 ] || printf '%s' "odd length $size; "
  [ "$(head -c 2 "$log" | od -An -tx1 | tr -d ' ')" = fffe ] || printf '%s' "no byte-order mark; "
  [ "$(e2e_last_log_line "$1")" = "$last" ] || printf '%s' "last line not '$last'; "
}

# row CASE PART STATUS MS LAST FAULT: one line of the table.
row() { printf '%-16s %-12s %-7s %6s  %-40.40s %s\n' "$@" >>"$rows"; }

# A part of a case: what it found wrong ("" when nothing), as one row.
part_row() {
  local part=$1 status=$2 ms=$3 last=$4 fault=$5
  row "$name" "$part" "$status" "$ms" "$last" "${fault:-ok}"
  [ -z "$fault" ] || echo "$name: $part: $fault" >>"$E2E_TMP/faults"
}

# The first copy, with the case's streams; its game number, window and folder go to
# $E2E_TMP/first for the other parts.
part_first() {
  local workdir win
  workdir=$(e2e_new_workdir title)
  stream_game "$workdir" "$DISPLAY" "$redirection"
  stream_started "$state"
  win=$(e2e_wait_window "$E2E_GAME_N")
  echo "$E2E_GAME_N $win $workdir" >"$E2E_TMP/first"
}

# A second copy beside it, its streams the same (a pipe's other end held again while it
# opens, for no-reader): 255, with its line where stderr can be read.
part_second_copy() {
  local start status ms fault=
  [ "$state" != no-reader ] || stream_hold
  start=$(date +%s%3N)
  stream_game "$(e2e_new_workdir title)" "$DISPLAY" "$redirection"
  stream_started "$state"
  read -r status ms < <(stream_end "$E2E_GAME_N" 5 "$start")
  [ "$status" = 255 ] || fault="status $status; "
  if [ "$fd" != 2 ] && [ "$state" != all-closed ]; then
    grep -qx "zembrow: another copy of Zembrow is already running" "$E2E_TMP/game$E2E_GAME_N.err" ||
      fault+="its line not on stderr; "
  fi
  part_row "second copy" "$status" "$ms" - "$fault"
}

# A match to its end, then Esc: 0, and a whole log that has the font's line.
part_match() {
  local first win workdir start status ms fault=
  read -r first win workdir <"$E2E_TMP/first"
  e2e_start_match "$win" || e2e_fail "Z did not start a match"
  e2e_red_wins_in_column_0 "$win" || e2e_fail "the match did not play"
  start=$(date +%s%3N)
  e2e_key Escape
  read -r status ms < <(stream_end "$first" 10 "$start")
  [ "$status" = 0 ] || fault="status $status; "
  fault+=$(stream_log_fault "$workdir" "Zembrow shut down")
  e2e_log_text "$workdir" | grep -q "$said" || fault+="the font's line not in the log; "
  part_row "match, Esc" "$status" "$ms" "$(e2e_last_log_line "$workdir")" "$fault"
}

# A display that goes away under a copy: 1, and its line last in a whole log.
part_lost_display() {
  local workdir start status ms fault=
  e2e_spawn_xvfb 700x500x24
  echo "$E2E_SPAWNED_XVFB_PID" >>"$E2E_TMP/servers"
  workdir=$(e2e_new_workdir title)
  stream_game "$workdir" "$E2E_SPAWNED_DISPLAY" "$redirection"
  stream_started "$state"
  DISPLAY=$E2E_SPAWNED_DISPLAY e2e_poll 15 eval \
    '[ -n "$(xdotool search --onlyvisible --name "^Zembrow\$" 2>/dev/null)" ] || ! e2e_game_running $E2E_GAME_N' ||
    e2e_fail "no window on the second display"
  sleep 0.3
  start=$(date +%s%3N)
  kill -KILL "$E2E_SPAWNED_XVFB_PID"
  read -r status ms < <(stream_end "$E2E_GAME_N" 5 "$start")
  wait "$E2E_SPAWNED_XVFB_PID" 2>/dev/null || true
  [ "$status" = 1 ] || fault="status $status; "
  fault+=$(stream_log_fault "$workdir" "lost the connection to the display")
  if [ "$fd" != 2 ] && [ "$state" != all-closed ]; then
    grep -qx "zembrow: lost the connection to the display" "$E2E_TMP/game$E2E_GAME_N.err" ||
      fault+="its line not on stderr; "
  fi
  part_row "lost display" "$status" "$ms" "$(e2e_last_log_line "$workdir")" "$fault"
}

# stream_part PART FUNCTION: runs one part on its own; when it breaks off (a window that
# never shows, a match that does not play), its row says why and how its games ended.
stream_part() {
  local part=$1 why ends= n
  rm -f "$E2E_TMP/failure"
  ("$2") && return 0
  why=$(cat "$E2E_TMP/failure" 2>/dev/null || echo "it broke off")
  while read -r n; do
    ends+="game $n: $(cat "$E2E_TMP/game$n.status" 2>/dev/null || echo running); "
  done <"$E2E_TMP/case_games"
  part_row "$part" - - - "broke off: $why ($ends)"
  return 1
}

# Games and servers a case left behind, and the pipe's other end.
stream_tidy() {
  local f
  for f in "$E2E_TMP"/game*.pid; do
    [ -f "$f" ] && [ ! -f "${f%.pid}.status" ] && e2e_stop_pid "$(cat "$f")"
  done
  if [ -f "$E2E_TMP/servers" ]; then
    while read -r pid; do e2e_stop_pid "$pid"; done <"$E2E_TMP/servers"
    : >"$E2E_TMP/servers"
  fi
  stream_after
}

: >"$E2E_TMP/faults"
cases=("all closed|0|all-closed")
for fd in 0 1 2; do
  for state in closed devnull full-pipe no-reader full-fs; do cases+=("$fd $state|$fd|$state"); done
done
for c in "${cases[@]}"; do
  IFS='|' read -r name fd state <<<"$c"
  redirection=$(stream_redirection "$fd" "$state")
  : >"$E2E_TMP/case_games"
  stream_before "$state"
  if stream_part "first copy" part_first; then
    stream_part "second copy" part_second_copy || true
    stream_part "match, Esc" part_match || true
  fi
  stream_tidy
  stream_before "$state"
  stream_part "lost display" part_lost_display || true
  stream_tidy
  e2e_log "$name: done"
done

printf '%-16s %-12s %-7s %6s  %-40s %s\n' case part status ms "last log line" verdict
cat "$rows"
[ -s "$E2E_TMP/faults" ] && e2e_fail "$(wc -l <"$E2E_TMP/faults") faults: $(cat "$E2E_TMP/faults")"
e2e_pass
