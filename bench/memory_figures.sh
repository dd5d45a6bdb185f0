#!/usr/bin/env bash
# Where the game's memory goes after a decided match, build beside build: under Xvfb with
# openbox, each build plays one match a round (Red wins in column 0, so the banner and the
# two instruction lines are drawn), waits a second and is read from /proc: VmRSS, RssAnon
# and VmHWM from status, and from smaps the resident kB of the font file's own mappings,
# of the anonymous mappings (the heap included) and of the libraries (FreeType, SDL_ttf,
# SDL, fontconfig). The builds alternate within each round; medians with the lowest and
# highest. Figures are printed, never asserted.
#   bench/memory_figures.sh label=game [label=game ...]    (ZEMBROW_FIGURES_ROUNDS: 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${ZEMBROW_FIGURES_ROUNDS:-3}
[ $# -gt 0 ] || {
  echo "usage: bench/memory_figures.sh label=game [label=game ...]" >&2
  exit 2
}
labels=()
declare -A path
for item in "$@"; do
  [[ "$item" == *=* ]] || item="game=$item"
  [ -x "${item#*=}" ] || {
    echo "memory_figures: ${item#*=} is not a program" >&2
    exit 2
  }
  labels+=("${item%%=*}")
  path[${item%%=*}]=$(realpath "${item#*=}")
done
font=$(realpath "$(fc-match -f '%{file}' 'monospace:lang=ja')")

source "$root/tests/e2e/lib.sh"
e2e_init "${path[${labels[0]}]}" "$root" "${TMPDIR:-/tmp}/zembrow-memory-figures"
declare -A fig # fig[label,figure] = the samples, one a line

# smaps_kb PID AWK-CONDITION: the resident kB of the mappings whose line matches.
smaps_kb() {
  awk -v want="$2" '
    /^[0-9a-f]+-[0-9a-f]+ / { name = $6; for (i = 7; i <= NF; ++i) name = name " " $i }
    /^Size:/ {
      if (want == "font") take = index(name, font) == 1
      else if (want == "anon") take = name == "" || name ~ /^\[(heap|anon)/
      else if (want == "big") take = name == "" && $2 >= 4096
      else take = name ~ want }
    /^Rss:/ && take { kb += $2 }
    END { print kb + 0 }' font="$font" "/proc/$1/smaps"
}

run() {
  local l=$1 pid
  E2E_GAME=${path[$l]}
  e2e_launch "$(e2e_new_workdir title)" "$(e2e_new_runtime_dir)"
  pid=$E2E_GAME_PID
  e2e_start_match "$E2E_WIN" || e2e_fail "$l: Z did not start a match"
  e2e_red_wins_in_column_0 "$E2E_WIN" || e2e_fail "$l: the match did not end"
  sleep 1
  fig[$l,rss]+="$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")"$'\n'
  fig[$l,anon]+="$(awk '/^RssAnon/ {print $2}' "/proc/$pid/status")"$'\n'
  fig[$l,hwm]+="$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")"$'\n'
  fig[$l,font]+="$(smaps_kb "$pid" font)"$'\n'
  fig[$l,anonmaps]+="$(smaps_kb "$pid" anon)"$'\n'
  fig[$l,big]+="$(smaps_kb "$pid" big)"$'\n'
  fig[$l,freetype]+="$(smaps_kb "$pid" 'libfreetype|libSDL2_ttf|libfontconfig')"$'\n'
  fig[$l,sdl]+="$(smaps_kb "$pid" 'libSDL2-')"$'\n'
  [ "$(e2e_quit_game "$E2E_GAME_N")" = 0 ] || e2e_fail "$l did not end with 0"
}

load_before=$(uptime)
e2e_start_x 1024 768
for r in $(seq "$rounds"); do
  for l in "${labels[@]}"; do
    run "$l"
    e2e_log "round $r, $l done"
  done
done

spread() {
  printf '%s' "$1" | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "-"; exit }
    printf "%.0f (%.0f-%.0f)\n", v[int((NR + 1) / 2)], v[1], v[NR] }'
}
echo
echo "font: $font ($(($(stat -c %s "$font" 2>/dev/null || echo 0) / 1024)) kB)"
echo "load before: $load_before"
echo "load after:  $(uptime)"
echo "after a decided match, kB: median (lowest-highest) of $rounds"
printf '%-44s' figure
for l in "${labels[@]}"; do printf ' %22s' "$l"; done
echo
for row in "rss:VmRSS" "anon:RssAnon" "hwm:VmHWM (peak)" "font:the font file's mappings (Rss)" \
  "anonmaps:anonymous mappings and heap (Rss)" "big:anonymous mappings of 4 MB or more (Rss)" \
  "freetype:FreeType, SDL_ttf, fontconfig (Rss)" "sdl:SDL (Rss)"; do
  printf '%-44s' "${row#*:}"
  for l in "${labels[@]}"; do printf ' %22s' "$(spread "${fig[$l,${row%%:*}]:-}")"; done
  echo
done
e2e_pass
