#!/usr/bin/env bash
# A main thread stuck in the kernel does not hold the end back: with title2.png on a FUSE
# mount (bindfs) whose server is stopped, the game's first read of the picture never
# returns, and SIGTERM, SIGINT or SIGHUP still end it with status 0, the lock given back,
# and the watchdog's line last in the log. A font search stuck there does not hold back
# an Esc. Skipped (77) where nothing can be mounted
# (no bindfs, no /dev/fuse, no permission).
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

command -v bindfs >/dev/null || {
  echo "SKIP: bindfs is not installed"
  exit 77
}

runtime=$(e2e_new_runtime_dir)

src="$E2E_TMP/pictures"
mnt="$E2E_TMP/mount"
mkdir -p "$src" "$mnt"
cp "$E2E_SRC/assets/title2.png" "$src/"
BINDFS_PID=

# The server goes on and the mount goes away before the rest is cleaned up.
unmount() {
  if [ -n "$BINDFS_PID" ]; then
    kill -CONT "$BINDFS_PID" 2>/dev/null || true
    fusermount -u "$mnt" 2>/dev/null || umount "$mnt" 2>/dev/null || true
    e2e_stop_pid "$BINDFS_PID"
    BINDFS_PID=
  fi
}
trap 'unmount; e2e_cleanup' EXIT

# mount: a fresh bindfs of the pictures' folder in the foreground (its pid is its own).
mount_pictures() {
  bindfs -f "$src" "$mnt" >"$E2E_TMP/bindfs.log" 2>&1 &
  BINDFS_PID=$!
  if ! e2e_poll 5 test -f "$mnt/title2.png"; then
    e2e_stop_pid "$BINDFS_PID"
    BINDFS_PID=
    echo "SKIP: cannot mount with bindfs here: $(cat "$E2E_TMP/bindfs.log")"
    E2E_FAILED=0
    exit 77
  fi
}

# In a FUSE request: the main thread waits in the kernel for the stopped server.
stuck_in_fuse() { grep -qE 'fuse|request_wait' "/proc/$1/task/$1/wchan" 2>/dev/null; }

e2e_start_x

for sig in TERM INT HUP; do
  mount_pictures
  workdir=$(e2e_new_workdir)
  ln -s "$mnt/title2.png" "$workdir/title2.png"
  kill -STOP "$BINDFS_PID"
  e2e_start_game "$workdir" "$runtime" env --default-signal
  e2e_poll 15 stuck_in_fuse "$E2E_GAME_PID" ||
    e2e_fail "SIG$sig: the game never waited on the stopped mount: $(e2e_stderr "$E2E_GAME_N")"
  lock=$(e2e_held_lock "$E2E_GAME_N")
  [ -n "$lock" ] || e2e_fail "SIG$sig: the game holds no lock"
  t0=$(date +%s%3N)
  kill -"$sig" "$E2E_GAME_PID"
  # Without the watchdog it would never end; the time is a figure (a loaded machine).
  e2e_ended_in_order "SIG$sig" "$workdir" "$lock" "Zembrow shut down by the watchdog" \
    "not the watchdog's end"
  ms=$((E2E_ENDED_MS - t0))
  e2e_log "SIG$sig with the title on a stopped mount: status 0 by the watchdog in $ms ms"
  unmount
done

# A font folder on the stopped mount: the font search never ends, and Esc still ends the
# game at once, in order (the search is not waited for).
mount_pictures
mkdir -p "$src/fonts"
conf=$(e2e_fonts_conf stalled "$mnt/fonts")
kill -STOP "$BINDFS_PID"
workdir=$(e2e_new_workdir title)
e2e_launch "$workdir" "$runtime" FONTCONFIG_FILE="$conf"
# The search's process, stuck on the mount.
search_stuck() {
  local child
  for child in $(cat /proc/"$E2E_GAME_PID"/task/*/children 2>/dev/null); do
    stuck_in_fuse "$child" && return 0
  done
  return 1
}
e2e_poll 15 search_stuck || e2e_fail "the font search never waited on the stopped mount"
t0=$(date +%s%3N)
e2e_key Escape
status=$(e2e_wait_exit "$E2E_GAME_N" 5)
ms=$(($(date +%s%3N) - t0))
[ "$status" = 0 ] || e2e_fail "Esc during a stuck font search: status $status"
[ "$(e2e_last_log_line "$workdir")" = "Zembrow shut down" ] ||
  e2e_fail "Esc during a stuck font search: the log does not end in order: $(e2e_log_text "$workdir")"
e2e_log "Esc during a font search stuck on the mount: status 0, in order, $ms ms after the key"
unmount

e2e_pass
