#!/usr/bin/env bash
# Long play in one process on the scripted backend (bench/soak.cpp): 100,000 title turns
# and 1,000 matches, with resident memory and open descriptors printed after a warm-up
# and at the end; then a short run under valgrind memcheck.
#   bench/soak.sh [--no-valgrind] [extra zembrow_soak arguments...]
# The title picture is assets/title2.png, or a 640x480 PNG made here while there is none.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEMBROW_SOAK_BUILD:-$root/build-soak}
valgrind=1
if [ "${1:-}" = "--no-valgrind" ]; then
  valgrind=0
  shift
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBROW_TESTS=OFF \
  -DZEMBROW_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target zembrow_soak >/dev/null
soak=$build/bench/zembrow_soak

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
picture=$root/assets/title2.png
if [ ! -f "$picture" ]; then
  picture=$scratch/title2.png
  # Colour, a black frame for the transparent key and some text: close to a real title.
  /usr/bin/convert -size 640x480 gradient:'#203060-#60a0c0' \
    -fill black -draw 'rectangle 0,0 639,15' -draw 'rectangle 0,464 639,479' \
    -fill white -pointsize 72 -draw "text 150,220 'Zembrow'" \
    -pointsize 24 -draw "text 200,300 'hold Z to play'" "PNG24:$picture"
fi
echo "== soak"
timeout 3600 "$soak" "$picture" "$@"

if [ "$valgrind" -eq 1 ]; then
  echo "== valgrind memcheck, a short run"
  # Definite leaks and invalid accesses fail the run; the suppressions cover only a
  # block that fontconfig keeps from parsing its own configuration.
  timeout 1800 valgrind --quiet --num-callers=50 --leak-check=full --show-leak-kinds=definite \
    --errors-for-leak-kinds=definite --error-exitcode=1 \
    --suppressions="$root/bench/valgrind.supp" \
    "$soak" "$picture" --title-turns 300 --matches 6 >"$scratch/valgrind.log" 2>&1 || {
    cat "$scratch/valgrind.log"
    echo "soak: valgrind found errors"
    exit 1
  }
  grep -E '^soak:' "$scratch/valgrind.log" | grep -E 'matches|matched|FAILED' || true
  echo "soak: valgrind: no definite leak and no invalid access"
fi
