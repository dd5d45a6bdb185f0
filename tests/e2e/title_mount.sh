#!/usr/bin/env bash
# A file system mounted over a folder on the title's way, while the title rests: the new
# picture is shown. Such a mount tells inotify nothing; the mount table's readiness wakes
# the game's sleep, and the title's watch must be asked then (a second look at the
# descriptor finds the readiness gone). Run in a mount namespace of the game's own, the
# mount made there from outside (nsenter); skipped (77) where none can be made.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

if ! unshare --mount --propagation private true 2>/dev/null || ! command -v nsenter >/dev/null; then
  echo "SKIP: no mount namespace to mount in"
  exit 77
fi
E2E_GAME_PREFIX=(unshare --mount --propagation private)

e2e_start_x
good="$E2E_SRC/assets/title2.png"
magenta="$E2E_TMP/magenta.png"
convert -size 640x480 xc:magenta "PNG24:$magenta"
work=$(e2e_new_workdir)
mkdir "$work/pictures" "$work/other"
cp "$good" "$work/pictures/title2.png"
cp "$magenta" "$work/other/title2.png"
ln -s pictures/title2.png "$work/title2.png"
e2e_launch "$work" "$(e2e_new_runtime_dir)"
n=$E2E_GAME_N
win=$E2E_WIN
e2e_wait_frame title "$win" "$good" 10
# The game itself: the namespace's first process is unshare, which execs it.
sleep 2
nsenter -t "$E2E_GAME_PID" -m -r mount --bind "$work/other" "$work/pictures" ||
  e2e_fail "cannot mount in the game's namespace"
e2e_wait_frame mounted "$win" "$magenta" 5
nsenter -t "$E2E_GAME_PID" -m -r umount "$work/pictures" || e2e_fail "cannot unmount"
e2e_wait_frame unmounted "$win" "$good" 5
status=$(e2e_quit_game "$n")
[ "$status" = 0 ] || e2e_fail "status $status after Esc"
e2e_pass
