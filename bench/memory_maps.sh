#!/usr/bin/env bash
# Where the game's resident memory goes, mapping by mapping, beside the bare reference of
# the frame figures (bench/idle/disc.cpp: a window asleep in SDL_WaitEvent that draws a
# disc on a press). Under Xvfb with openbox, at game pixel k x k (GDK_SCALE), each round:
#   - title: the game 2 s after its window showed, its font taken into use, no text drawn;
#   - match: the same game after a decided match (Red wins in column 0: the banner and the
#     two instruction lines drawn), a second later;
#   - ref: the reference after a press and a key.
# Each is read from /proc: VmHWM (the peak so far) and VmRSS from status, and from smaps
# the resident kB summed by mapping: each file by its name, [heap], [stack], the SysV
# shared memory (the window surface the X server reads), anonymous mappings of 1 MiB or
# more (screens and pictures) and the other anonymous ones. Medians of the rounds, the
# rows in order of the match's excess over the reference (the mappings the same in all
# three in one line at the end). Figures are printed, never asserted.
#   bench/memory_maps.sh [build dir] [rounds]     (default: build, 3; ZEMBROW_FIGURES_SCALE: 1)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
rounds=${2:-3}
k=${ZEMBROW_FIGURES_SCALE:-1}
cmake -S "$root" -B "$build" -DZEMBROW_BENCH=ON >/dev/null
cmake --build "$build" --target zembrow zembrow_disc -j2 >/dev/null

source "$root/tests/e2e/lib.sh"
e2e_init "$build/zembrow" "$root" "$build/bench-output/memory-maps"
samples=$E2E_TMP/samples # one line a reading: label round name kB
: >"$samples"

# read_maps LABEL ROUND PID: notes the peak, the resident total and each mapping's kB.
read_maps() {
  local label=$1 round=$2 pid=$3
  awk -v l="$label" -v r="$round" '/^VmHWM:/ { print l, r, "=peak", $2 } /^VmRSS:/ { print l, r, "=resident", $2 }' \
    "/proc/$pid/status" >>"$samples"
  awk -v l="$label" -v r="$round" '
    /^[0-9a-f]+-[0-9a-f]+ / {
      name = $6; for (i = 7; i <= NF; ++i) name = name " " $i
      anonymous = name == ""
      if (name ~ /^\/SYSV/) name = "[SysV shared memory]"
      else if (name !~ /^\[/) sub(/.*\//, "", name)
    }
    /^Size:/ && anonymous { name = $2 >= 1024 ? "[anonymous, 1 MiB or more]" : "[anonymous, smaller]" }
    /^Rss:/ { kb[name] += $2 }
    END { for (n in kb) if (kb[n] > 0) print l, r, n, kb[n] }' "/proc/$pid/smaps" >>"$samples"
}

load_before=$(uptime)
e2e_start_x 2200 1700
for r in $(seq "$rounds"); do
  E2E_GAME=$build/zembrow
  e2e_start_game "$(e2e_new_workdir title)" "$(e2e_new_runtime_dir)" GDK_SCALE="$k"
  pid=$E2E_GAME_PID
  win=$(e2e_window_named Zembrow)
  e2e_poll 10 e2e_has_focus "$win" || e2e_fail "the game did not get the keyboard focus"
  sleep 2
  read_maps title "$r" "$pid"
  e2e_start_match "$win" || e2e_fail "Z did not start a match"
  e2e_red_wins_in_column_0 "$win" || e2e_fail "the match did not end"
  sleep 1
  read_maps match "$r" "$pid"
  [ "$(e2e_quit_game "$E2E_GAME_N")" = 0 ] || e2e_fail "the game did not end with 0"

  E2E_GAME=$build/bench/zembrow_disc
  e2e_start_game "$(e2e_new_workdir)" "$(e2e_new_runtime_dir)" GDK_SCALE="$k"
  pid=$E2E_GAME_PID
  win=$(e2e_window_named Disc)
  e2e_poll 10 e2e_has_focus "$win" || e2e_fail "the reference did not get the keyboard focus"
  read -r ox oy < <(e2e_client_origin "$win")
  xdotool mousemove $((ox + 40 * k)) $((oy + 40 * k)) click 1
  sleep 0.3
  xdotool key z
  sleep 1
  read_maps ref "$r" "$pid"
  [ "$(e2e_quit_game "$E2E_GAME_N")" = 0 ] || e2e_fail "the reference did not end with 0"
  e2e_log "round $r done"
done

echo
echo "load before: $load_before"
echo "load after:  $(uptime)"
echo "resident kB at game pixel ${k}x$k, medians of $rounds rounds; title: no text drawn yet"
# A mapping missing in a round counts 0 there.
awk -v rounds="$rounds" '
  { n = $3; for (i = 4; i < NF; ++i) n = n " " $i; names[n] = 1; v[$1 SUBSEP n SUBSEP $2] = $NF }
  function median(label, name,   i, j, a, s) {
    for (i = 1; i <= rounds; ++i) {
      a[i] = (label SUBSEP name SUBSEP i) in v ? v[label SUBSEP name SUBSEP i] : 0
      for (j = i; j > 1 && a[j] < a[j - 1]; --j) { s = a[j]; a[j] = a[j - 1]; a[j - 1] = s }
    }
    return rounds % 2 ? a[(rounds + 1) / 2] : (a[rounds / 2] + a[rounds / 2 + 1]) / 2
  }
  function row(label, t, g, f) { return sprintf("%-36s %9d %9d %9d %+9d", label, t, g, f, g - f) }
  END {
    for (n in names) {
      t = median("title", n); g = median("match", n); f = median("ref", n)
      if (n == "=peak") peak = row("VmHWM (peak)", t, g, f)
      else if (n == "=resident") resident = row("VmRSS", t, g, f)
      else {
        ts += t; gs += g; fs += f
        if (t == f && g == f) { same++; same_kb += f; continue }
        rows[n] = row(n, t, g, f); diff[n] = g - f; order[++m] = n
      }
    }
    for (i = 2; i <= m; ++i)
      for (j = i; j > 1 && diff[order[j]] > diff[order[j - 1]]; --j) {
        s = order[j]; order[j] = order[j - 1]; order[j - 1] = s
      }
    printf "%-36s %9s %9s %9s %9s\n", "mapping", "title", "match", "ref", "match-ref"
    print peak; print resident; print row("sum of the mappings below", ts, gs, fs)
    for (i = 1; i <= m; ++i) print rows[order[i]]
    printf "%-36s %9d %9d %9d %+9d\n", same " more, the same in all three", same_kb, same_kb, same_kb, 0
  }' "$samples"
e2e_pass
