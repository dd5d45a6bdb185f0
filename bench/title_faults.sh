#!/usr/bin/env bash
# Figures of the real game under Xvfb with openbox for the title picture and the lock
# under faults, for one or more builds side by side in one run:
#   - CPU (share of one core) while title2.png is renamed over 400 times a second for 5 s;
#   - peak (VmHWM) and steady (VmRSS, 3 s later) resident memory after a ~50 MB title
#     picture (4096x4096 noise) is replaced by the small one;
#   - wake-ups a second at rest after the title was a link into a FUSE folder (bindfs) for
#     2 s and then a link to a local file again (skipped without bindfs);
#   - whether a second copy is refused with a link, a FIFO, a folder or another user's
#     file planted at the lock's name (status 255: refused; "runs": two copies).
# Figures are printed, never asserted.
#   bench/title_faults.sh [label=game ...]        (default: game=build/zembrow)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
games=("$@")
[ ${#games[@]} -gt 0 ] || games=("game=$root/build/zembrow")

source "$root/tests/e2e/lib.sh"
first=${games[0]#*=}
e2e_init "$first" "$root" "$root/build/bench-output/title_faults"
source "$root/bench/at_rest.sh"
e2e_start_x

e2e_big_title "$E2E_TMP/big.png"
convert -size 640x480 xc:magenta "PNG24:$E2E_TMP/magenta.png"

# Starts a game in a fresh folder with the title; waits for its window. Prints nothing.
start() {
  local dir=$1
  e2e_start_game "$dir" "$(e2e_new_runtime_dir)" >/dev/null
  e2e_wait_window "$E2E_GAME_N" >/dev/null
  sleep 1
}

declare -A fig
for item in "${games[@]}"; do
  label=${item%%=*}
  E2E_GAME=$(realpath "${item#*=}")

  # 400 swaps a second for 5 s.
  dir=$(e2e_new_workdir title)
  cp "$dir/title2.png" "$dir/a.png"
  cp "$E2E_TMP/magenta.png" "$dir/b.png"
  start "$dir"
  pid=$E2E_GAME_PID
  t0=$(cpu_ns "$pid")
  w0=$(date +%s%N)
  python3 - "$dir" <<'EOF'
import os, shutil, sys, time
d = sys.argv[1]
end = time.monotonic() + 5
n = 0
while time.monotonic() < end:
    src = os.path.join(d, "a.png" if n % 2 else "b.png")
    shutil.copyfile(src, os.path.join(d, "new.png"))
    os.rename(os.path.join(d, "new.png"), os.path.join(d, "title2.png"))
    n += 1
    time.sleep(max(0, (n / 400) - (time.monotonic() - (end - 5))))
EOF
  t1=$(cpu_ns "$pid")
  w1=$(date +%s%N)
  fig[$label,swaps]=$(echo "scale=1; 100 * ($t1 - $t0) / ($w1 - $w0)" | bc)

  # The big picture, then the small one again.
  cp "$E2E_TMP/big.png" "$dir/big.new"
  mv "$dir/big.new" "$dir/title2.png"
  sleep 3
  cp "$dir/a.png" "$dir/small.new"
  mv "$dir/small.new" "$dir/title2.png"
  sleep 3
  fig[$label,peak]=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  fig[$label,steady]=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  e2e_stop_pid "$pid"

  # A link into a FUSE folder for 2 s, then a local link: wake-ups at rest.
  fig[$label,fuse]="no bindfs"
  if command -v bindfs >/dev/null; then
    dir=$(e2e_new_workdir title)
    mkdir "$dir/real" "$dir/fuse"
    cp "$dir/title2.png" "$dir/real/t.png"
    if bindfs --no-allow-other "$dir/real" "$dir/fuse" 2>/dev/null; then
      start "$dir"
      pid=$E2E_GAME_PID
      ln -sfn fuse/t.png "$dir/link.new" && mv -T "$dir/link.new" "$dir/title2.png"
      sleep 2
      cp "$dir/real/t.png" "$dir/local.png"
      ln -sfn local.png "$dir/link.new" && mv -T "$dir/link.new" "$dir/title2.png"
      sleep 2
      read -r _ wake < <(rest "$pid")
      fig[$label,fuse]="$wake/s"
      e2e_stop_pid "$pid"
      fusermount3 -u "$dir/fuse" 2>/dev/null || fusermount -u "$dir/fuse"
    fi
  fi

  # Planted things at the lock's name, where the lock would go.
  for plant in link fifo folder other-user; do
    dir=$(e2e_new_workdir title)
    start "$dir"
    first_pid=$E2E_GAME_PID
    lock=$(ls /proc/"$first_pid"/fd -l | awk '/\.lock$/ {print $NF}' | head -1)
    e2e_stop_pid "$first_pid"
    if [ -z "$lock" ]; then
      fig[$label,$plant]="no lock"
      continue
    fi
    rm -f "$lock"
    case $plant in
      link) ln -s "$E2E_TMP/nowhere" "$lock" ;;
      fifo) mkfifo "$lock" ;;
      folder) mkdir "$lock" ;;
      other-user) : >"$lock" && chown 65534:65534 "$lock" ;;
    esac
    start "$dir"
    a=$E2E_GAME_N
    e2e_start_game "$dir" "$(e2e_new_runtime_dir)" >/dev/null
    b=$E2E_GAME_N
    if e2e_poll 5 test -f "$E2E_TMP/game$b.status"; then
      fig[$label,$plant]=$(cat "$E2E_TMP/game$b.status")
    else
      fig[$label,$plant]=runs
      e2e_stop_pid "$(cat "$E2E_TMP/game$b.pid")"
    fi
    e2e_stop_pid "$(cat "$E2E_TMP/game$a.pid")"
    rm -rf "$lock"
  done
done

printf '%-58s' "figure"
for item in "${games[@]}"; do printf '%14s' "${item%%=*}"; done
echo
row() {
  printf '%-58s' "$1"
  for item in "${games[@]}"; do printf '%14s' "${fig[${item%%=*},$2]}"; done
  echo
}
row "CPU, 400 title swaps a second (% of a core)" swaps
row "peak resident memory, ~50 MB title (kB)" peak
row "resident memory 3 s after the small title is back (kB)" steady
row "wake-ups at rest after a FUSE link ended" fuse
row "second copy, link at the lock's name" link
row "second copy, FIFO at the lock's name" fifo
row "second copy, folder at the lock's name" folder
row "second copy, another user's file at the lock's name" other-user
e2e_pass
