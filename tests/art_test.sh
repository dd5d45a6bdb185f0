#!/usr/bin/env bash
# The committed pictures are exactly what the art tool draws: runs it into a temporary
# folder and compares every file it writes with the one in assets/, pixel for pixel
# (size, colour and alpha, decoded by ImageMagick), so another PNG encoder or compression
# level does not matter; files that are no pictures byte for byte. The lettering comes
# from the masks kept in tools/art/lettering, so this holds whatever FreeType and SDL_ttf
# draw; every mask the pictures use must be kept there. Where the font libraries are those
# the masks were drawn with (tools/art/lettering/libraries.txt), they are drawn anew too
# and must be the kept ones, bit for bit.
#   art_test.sh ART_TOOL SOURCE_FOLDER
set -euo pipefail
tool=$1
src=$(realpath "$2")
assets=$src/assets
kept=$src/tools/art/lettering
out=$(mktemp -d "${TMPDIR:-/tmp}/zembrow-art.XXXXXX")
trap 'rm -rf "$out"' EXIT

# run FOLDER LETTERING [--redraw-lettering]: the art tool, quiet unless it fails.
run() {
  "$tool" "$@" >"$out/log" 2>&1 || { cat "$out/log" >&2; return 1; }
}
cp -r "$kept" "$out/lettering"
run "$out/pictures" "$out/lettering" || {
  echo "the art tool failed with the kept lettering (a new line of text needs its mask: cmake --build <build> --target art)" >&2
  exit 1
}
if ! diff -r "$kept" "$out/lettering" >&2; then
  echo "the pictures use lettering that tools/art/lettering does not keep (above)" >&2
  exit 1
fi

# same A B: equal pictures (or equal bytes for anything else).
same() {
  case $1 in
    *.png)
      [ -f "$2" ] && [ "$(identify -format '%wx%h' "$1")" = "$(identify -format '%wx%h' "$2")" ] &&
        cmp -s <(convert "$1" -depth 8 RGBA:-) <(convert "$2" -depth 8 RGBA:-)
      ;;
    *) cmp -s "$1" "$2" ;;
  esac
}

written=0 differing=0
while IFS= read -r -d '' file; do
  rel=${file#"$out/pictures"/}
  written=$((written + 1))
  if ! same "$file" "$assets/$rel"; then
    echo "assets/$rel differs from what the art tool draws" >&2
    differing=$((differing + 1))
  fi
done < <(find "$out/pictures" -type f -print0)
[ "$written" -gt 0 ] || { echo "the art tool wrote nothing" >&2; exit 1; }
[ "$differing" -eq 0 ] || exit 1
echo "$written files equal to assets/"

# The kept masks against the font libraries, where they are the same libraries.
run "$out/redrawn" "$out/redrawn-lettering" --redraw-lettering
here=$(cat "$out/redrawn-lettering/libraries.txt")
if [ "$here" != "$(cat "$kept/libraries.txt")" ]; then
  echo "lettering not drawn again: kept from $(cat "$kept/libraries.txt"), this machine has $here"
  exit 0
fi
if ! diff -r "$kept" "$out/redrawn-lettering" >&2; then
  echo "tools/art/lettering is not what $here draw (above)" >&2
  exit 1
fi
echo "lettering drawn again with $here: equal to tools/art/lettering"
