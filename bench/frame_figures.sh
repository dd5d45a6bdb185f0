#!/usr/bin/env bash
# What a player feels of a frame, side by side with the least an SDL2 program can do: the
# game against bench/idle/disc.cpp (a window asleep in SDL_WaitEvent that answers a press
# with one disc drawn as k x k blocks into its window surface, sent whole with
# SDL_UpdateWindowSurface, and a key with a whole new frame). Under Xvfb with openbox, at
# game pixel k x k for k = 1, 2, 3 (GDK_SCALE):
#   - Z at the title to the board on screen (the reference: a key to its new frame);
#   - a click to its piece on screen, six a match (the reference: its disc);
#   - the click that ends the match (banner and text) to its piece on screen;
#   - a button held over the board for 4 s where it places nothing: CPU (share of one
#     core) and wake-ups a second, as bench/at_rest.sh counts them;
#   - peak resident memory (VmHWM) after the match;
# each press through XTest, the window's pixel under it read one round trip a look
# (bench/idle/watch.cpp, click-at and key-at). With ZEMBROW_FIGURES_STARTS (a list of
# compositors: weston sway mutter kwin), also the start from just before the exec to the
# title's pixels in the nested compositor's window, natively and through XWayland.
# The programs alternate within each round; medians with the quartiles (for the starts the
# lowest and highest) at the end. Figures are printed, never asserted.
#   bench/frame_figures.sh [build dir] [rounds]     (default: build, 3)
# ZEMBROW_FIGURES_GAME="main=path1 branch=path2" measures several builds side by side.
# ZEMBROW_FIGURES_SCALES="1 2 3" chooses the scales; a blank (" ") leaves the frames out,
# for the starts alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
rounds=${2:-3}
scales=${ZEMBROW_FIGURES_SCALES:-1 2 3}
cmake -S "$root" -B "$build" -DZEMBROW_BENCH=ON >/dev/null
cmake --build "$build" --target zembrow zembrow_disc zembrow_watch -j2 >/dev/null
watch=$build/bench/zembrow_watch
[ -x "$watch" ] || {
  echo "frame_figures: $watch was not built (libxtst-dev and libxext-dev are needed)" >&2
  exit 2
}

source "$root/bench/games.sh"
figures_games frame_figures "$build/zembrow"
labels+=(ref)
path[ref]=$build/bench/zembrow_disc

source "$root/tests/e2e/lib.sh"
e2e_init "${path[${games[0]}]}" "$root" "$build/bench-output/frames"
source "$root/bench/at_rest.sh"
declare -A fig  # fig[label,k,figure] = the samples, one a line
declare -A lost # lost[label,k]: clicks that changed nothing

note() { fig[$1,$2,$3]+="$4"$'\n'; }

# run LABEL K: one match of the game (or the reference's answers to the same presses).
run() {
  local l=$1 k=$2 name=Zembrow win pid c r ms ox oy
  [ "$l" != ref ] || name=Disc
  E2E_GAME=${path[$l]}
  e2e_start_game "$(e2e_new_workdir title)" "$(e2e_new_runtime_dir)" GDK_SCALE="$k"
  pid=$E2E_GAME_PID
  win=$(e2e_window_named "$name")
  e2e_poll 10 e2e_has_focus "$win" || e2e_fail "$l did not get the keyboard focus"
  sleep 1 # the title on screen and the game at rest
  ms=$("$watch" key-at "$win" z $((10 * k)) $((10 * k))) || e2e_fail "$l: Z changed nothing"
  note "$l" "$k" z "$ms"
  sleep 0.5
  # Red stacks column 0 and Blue column 1; Red's fourth piece ends the match.
  for move in "0 5" "1 5" "0 4" "1 4" "0 3" "1 3" hold "0 2"; do
    if [ "$move" = hold ]; then
      # The top row of column 3 takes no piece: a button held there changes nothing.
      read -r ox oy < <(e2e_client_origin "$win")
      xdotool mousemove $((ox + 280 * k)) $((oy + 40 * k)) sleep 0.1 mousedown 1
      sleep 1
      read -r cpu wakes < <(rest "$pid")
      xdotool mouseup 1
      note "$l" "$k" held_cpu "$cpu"
      note "$l" "$k" held_wake "$wakes"
      sleep 0.3
      continue
    fi
    read -r c r <<<"$move"
    # A press that changed nothing in 3 s is counted as lost, and the click made again.
    until ms=$(timeout 3 "$watch" click-at "$win" $(((40 + 80 * c) * k)) $(((40 + 80 * r) * k))); do
      xdotool mouseup 1
      lost[$l,$k]=$((${lost[$l,$k]:-0} + 1))
      e2e_log "$l at k $k: the click at $c,$r changed nothing in 3 s; clicking again"
      [ "${lost[$l,$k]}" -lt 10 ] || e2e_fail "$l: ten clicks lost"
      sleep 0.3
    done
    if [ "$move" = "0 2" ]; then note "$l" "$k" end "$ms"; else note "$l" "$k" click "$ms"; fi
    sleep 0.3 # the button up, and at rest again
  done
  note "$l" "$k" rss "$(awk '/VmHWM/ {print $2 / 1024}' "/proc/$pid/status")"
  [ "$(e2e_quit_game "$E2E_GAME_N")" = 0 ] || e2e_fail "$l did not end with 0"
}

load_before=$(uptime)
e2e_start_x 2200 1700
for r in $(seq "$rounds"); do
  for k in $scales; do
    for l in "${labels[@]}"; do
      run "$l" "$k"
      e2e_log "round $r, k $k, $l done"
    done
  done
done
e2e_stop_x

# The starts: natively and through XWayland under each compositor named.
starts=()
if [ -n "${ZEMBROW_FIGURES_STARTS:-}" ]; then
  cmake -S "$root" -B "$build" -DZEMBROW_TESTS=ON >/dev/null
  cmake --build "$build" --target find_frame -j2 >/dev/null
  source "$root/tests/e2e/weston.sh"
  convert "$root/assets/title2.png" -depth 8 "rgb:$E2E_TMP/title.rgb"
  default_w=$WL_LOGICAL_W default_h=$WL_LOGICAL_H
  for compositor in $ZEMBROW_FIGURES_STARTS; do
    command -v "${compositor/#kwin/kwin_wayland}" >/dev/null || continue
    starts+=("$compositor")
    WL_LOGICAL_W=$default_w WL_LOGICAL_H=$default_h
    wl_init "$build/tests/e2e/find_frame" "$compositor"
    wl_start 1
    host=$(DISPLAY=$WL_HOST_DISPLAY wl_host_window)
    for r in $(seq "$rounds"); do
      for l in "${games[@]}"; do
        E2E_GAME=${path[$l]}
        for way in native xwayland; do
          wl_park_pointer # off the picture: the compositor draws its pointer into its output
          DISPLAY=$WL_HOST_DISPLAY "$watch" appear "$host" "$E2E_TMP/title.rgb" \
            >"$E2E_TMP/appear.out" &
          watcher=$!
          e2e_poll 10 grep -q '^ready$' "$E2E_TMP/appear.out" || e2e_fail "the watcher did not start"
          t0=$(date +%s%6N)
          "wl_start_$way" "$(e2e_new_workdir title)"
          wait "$watcher" || e2e_fail "$l $way on $compositor: no title on screen"
          read -r t1 WL_GAME_X WL_GAME_Y < <(sed -n 2p "$E2E_TMP/appear.out")
          note "$l" "$compositor" "$way" "$(echo "scale=1; $t1 - $t0 / 1000" | bc)"
          wl_click 320 20 # the keyboard to the game (mutter does not always give it a new window)
          wl_key Escape
          [ "$(e2e_wait_exit "$E2E_GAME_N" 10)" = 0 ] || e2e_fail "$l $way on $compositor did not end with 0"
          sleep 0.5
        done
      done
    done
    wl_stop_compositor
    e2e_stop_x
  done
fi

source "$root/bench/stats.sh"
median() { figures_stat "$1" | cut -d' ' -f1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f\n", a / b }'; }

echo
echo "load before: $load_before"
echo "load after:  $(uptime)"
echo "medians of $rounds rounds (quartiles in brackets; n = $rounds a match figure, $((rounds * 6)) for clicks)"
row() {
  local name=$1 what=$2 k l
  for k in $scales; do
    printf '%-34s k=%s' "$name" "$k"
    for l in "${labels[@]}"; do printf ' %22s' "$(figures_stat "${fig[$l,$k,$what]:-}")"; done
    for l in "${games[@]}"; do
      printf ' %8s' "$(ratio "$(median "${fig[$l,$k,$what]:-}")" "$(median "${fig[ref,$k,$what]:-}")")"
    done
    echo
  done
}
printf '%-38s' "figure"
for l in "${labels[@]}"; do printf ' %22s' "$l"; done
for l in "${games[@]}"; do printf ' %8s' "$l/ref"; done
echo
row "Z at the title to the board (ms)" z
row "click to its piece (ms)" click
row "the click that ends a match (ms)" end
row "button held: CPU (% of a core)" held_cpu
row "button held: wake-ups (/s)" held_wake
row "peak resident memory (MB)" rss
for k in $scales; do
  printf '%-34s k=%s' "clicks lost (all rounds)" "$k"
  for l in "${labels[@]}"; do printf ' %22s' "${lost[$l,$k]:-0}"; done
  echo
done
if [ ${#starts[@]} -gt 0 ]; then
  echo
  echo "start to the title on screen (ms): median (lowest-highest) of $rounds"
  printf '%-10s' compositor
  for l in "${games[@]}"; do printf ' %22s %22s %9s' "$l native" "$l xwayland" "native-x"; done
  echo
  for c in "${starts[@]}"; do
    printf '%-10s' "$c"
    for l in "${games[@]}"; do
      n=$(median "${fig[$l,$c,native]:-}") x=$(median "${fig[$l,$c,xwayland]:-}")
      printf ' %22s %22s %9s' \
        "$n ($(printf '%s' "${fig[$l,$c,native]}" | sort -g | sed -n '1p;$p' | paste -sd-))" \
        "$x ($(printf '%s' "${fig[$l,$c,xwayland]}" | sort -g | sed -n '1p;$p' | paste -sd-))" \
        "$(echo "$n - $x" | bc)"
    done
    echo
  done
fi
e2e_pass
