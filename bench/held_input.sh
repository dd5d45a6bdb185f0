#!/usr/bin/env bash
# What input held over a match costs, under Xvfb with openbox: CPU (share of one core,
# the scheduler's nanoseconds of every thread) and wake-ups a second (voluntary context
# switches of every thread) over 10 s with the left button held on a cell that takes no
# piece, and with X held (which a match ignores) with the X server's key repeat on (its
# default, 25 a second after 660 ms) and off. Builds alternate within each round; medians
# of the rounds. Printed, never asserted.
#   bench/held_input.sh [rounds] label=game ...     (default: 3 rounds, build/zembrow)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=3
[[ "${1:-}" =~ ^[0-9]+$ ]] && { rounds=$1; shift; }
[ $# -gt 0 ] || set -- "game=$root/build/zembrow"
labels=()
declare -A path
for item in "$@"; do
  [ -x "${item#*=}" ] || { echo "held_input: ${item#*=} is not a program" >&2; exit 2; }
  labels+=("${item%%=*}")
  path[${item%%=*}]=$(realpath "${item#*=}")
done

source "$root/tests/e2e/lib.sh"
source "$root/bench/at_rest.sh"
e2e_init "${path[${labels[0]}]}" "$root" "$root/build/bench-output/held"

# held PID SECONDS: "CPU WAKEUPS" over that span.
held() {
  local t0 t1 s0 s1 w0 w1
  t0=$(cpu_ns "$1"); s0=$(switches "$1"); w0=$(date +%s%N)
  sleep "$2"
  t1=$(cpu_ns "$1"); s1=$(switches "$1"); w1=$(date +%s%N)
  echo "$(echo "scale=2; 100 * ($t1 - $t0) / ($w1 - $w0)" | bc)" \
    "$(echo "scale=1; 1000000000 * ($s1 - $s0) / ($w1 - $w0)" | bc)"
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

cases=(button key-repeat key)
declare -A cpu wake
for ((round = 1; round <= rounds; round++)); do
  for label in "${labels[@]}"; do
    for c in "${cases[@]}"; do
      if [ "$c" = key ]; then E2E_XVFB_OPTIONS="-ardelay 3600000"; else E2E_XVFB_OPTIONS=; fi
      export E2E_XVFB_OPTIONS
      e2e_start_x >/dev/null
      E2E_GAME=${path[$label]}
      e2e_launch "$(e2e_new_workdir title)" "$(e2e_new_runtime_dir)" >/dev/null
      win=$E2E_WIN
      e2e_wait_frame title "$win" "$root/assets/title2.png" 10 >/dev/null
      e2e_start_match "$win" || e2e_fail "$label: Z did not start a match"
      read -r ox oy < <(e2e_client_origin "$win")
      if [ "$c" = button ]; then
        timeout 5 xdotool mousemove -- $((ox + 200)) $((oy + 40)) mousedown 1
      else
        timeout 5 xdotool keydown x
      fi
      sleep 2
      read -r p w < <(held "$E2E_GAME_PID" 10)
      timeout 5 xdotool mouseup 1 keyup x
      cpu[$label.$c]+="$p "
      wake[$label.$c]+="$w "
      e2e_quit_game "$E2E_GAME_N" >/dev/null
      e2e_stop_pid "$E2E_WM_PID"
      e2e_stop_pid "$E2E_XVFB_PID"
    done
  done
done

printf '%-12s' "held 10 s"
for label in "${labels[@]}"; do printf '  %-26s' "$label: % core, wake-ups/s"; done
echo
for c in "${cases[@]}"; do
  printf '%-12s' "$c"
  for label in "${labels[@]}"; do
    printf '  %-26s' "$(echo ${cpu[$label.$c]} | tr ' ' '\n' | median) %, $(echo ${wake[$label.$c]} | tr ' ' '\n' | median)/s"
  done
  echo
done
echo "(medians of $rounds rounds; load average $(cut -d' ' -f1-3 /proc/loadavg))"
E2E_FAILED=0  # measured: nothing to keep
