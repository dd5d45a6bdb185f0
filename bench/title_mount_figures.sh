#!/usr/bin/env bash
# How soon the title shows a picture that comes another way than a write of its file,
# for one or more builds side by side in one run, under Xvfb with openbox. The title's
# link leads into a folder; each case runs a command and times, from its start, until the
# pixel at the middle of the window changes (bench/watch.cpp run-at, one X round trip a
# look):
#   - bind: another folder holding a magenta title bind-mounted over that folder; then
#     unmounted;
#   - tmpfs+cp: an empty tmpfs mounted over the folder and the magenta title copied into
#     it at once (the file comes a millisecond after the mount); then unmounted;
#   - mv: a magenta title renamed over the old one, and back (the control: a plain
#     notified change).
# Each change comes 0.2 s after the last was shown, well past the game's read and show
# periods. The builds take turns each round. Runs in a mount namespace of its own (as
# root, or where unshare may make one), so nothing is mounted outside it. Medians with
# the quartiles; printed, never asserted.
#   bench/title_mount_figures.sh [label=game ...]     (default: game=build/zembrow)
# ZEMBROW_FIGURES_ROUNDS (default 10) rounds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${ZEMBROW_OWN_MOUNTS:-}" ]; then
  exec unshare -m --propagation private env ZEMBROW_OWN_MOUNTS=1 "$0" "$@"
fi
games=("$@")
[ ${#games[@]} -gt 0 ] || games=("game=$root/build/zembrow")
rounds=${ZEMBROW_FIGURES_ROUNDS:-10}
first=$(realpath "${games[0]#*=}")
# The watcher of this tree, whichever builds are measured.
cmake -S "$root" -B "$root/build" -DZEMBROW_BENCH=ON >/dev/null
cmake --build "$root/build" --target zembrow_watch -j2 >/dev/null
watch=$root/build/bench/zembrow_watch
[ -x "$watch" ] || {
  echo "title_mount_figures: $watch was not built (libxtst-dev and libxext-dev are needed)" >&2
  exit 2
}

source "$root/tests/e2e/lib.sh"
e2e_init "$first" "$root" "$root/build/bench-output/title_mount"
e2e_start_x
good="$E2E_SRC/assets/title2.png"
magenta="$E2E_TMP/magenta.png"
convert -size 640x480 xc:magenta "PNG24:$magenta"

cases=(bind bind-umount tmpfs+cp tmpfs-umount mv mv-back)
declare -A took
# once LABEL CASE COMMAND...: one timed change, its figure kept.
once() {
  local label=$1 case=$2
  shift 2
  took[$label,$case]+="$("$watch" run-at "$E2E_WIN" 320 240 "$@")"$'\n'
  sleep 0.2
}
for round in $(seq "$rounds"); do
  for item in "${games[@]}"; do
    label=${item%%=*}
    E2E_GAME=$(realpath "${item#*=}")
    work=$(e2e_new_workdir)
    mkdir "$work/pictures" "$work/other"
    cp "$good" "$work/pictures/title2.png"
    cp "$magenta" "$work/other/title2.png"
    rm -f "$work/title2.png"
    ln -s pictures/title2.png "$work/title2.png"
    e2e_launch "$work" "$(e2e_new_runtime_dir)" >/dev/null
    e2e_wait_frame "title-$label-$round" "$E2E_WIN" "$good" 20
    sleep 1
    pictures=$work/pictures
    once "$label" bind mount --bind "$work/other" "$pictures"
    once "$label" bind-umount umount "$pictures"
    once "$label" tmpfs+cp sh -c "mount -t tmpfs tmpfs '$pictures' && cp '$magenta' '$pictures/title2.png'"
    once "$label" tmpfs-umount umount "$pictures"
    cp "$magenta" "$pictures/new.png"
    once "$label" mv mv "$pictures/new.png" "$pictures/title2.png"
    cp "$good" "$pictures/new.png"
    once "$label" mv-back mv "$pictures/new.png" "$pictures/title2.png"
    e2e_quit_game "$E2E_GAME_N" >/dev/null || true
  done
done

source "$root/bench/stats.sh"
echo
echo "From the command's start to the new picture's pixel on screen, ms: median (quartiles)"
echo "of $rounds rounds; load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
printf '%-14s' case
for item in "${games[@]}"; do printf ' %-22s' "${item%%=*}"; done
echo
for case in "${cases[@]}"; do
  printf '%-14s' "$case"
  for item in "${games[@]}"; do printf ' %-22s' "$(figures_stat "${took[${item%%=*},$case]}" 1)"; done
  echo
done
e2e_pass >/dev/null
