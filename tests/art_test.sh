#!/usr/bin/env bash
# The committed pictures are exactly what the art tool draws: runs it into a temporary
# folder and compares every file it writes with the one in assets/, pixel for pixel
# (size, colour and alpha, decoded by ImageMagick), so another PNG encoder or compression
# level does not matter; files that are no pictures byte for byte.
#   art_test.sh ART_TOOL SOURCE_FOLDER
set -euo pipefail
tool=$1
assets=$(realpath "$2")/assets
out=$(mktemp -d "${TMPDIR:-/tmp}/zembrow-art.XXXXXX")
trap 'rm -rf "$out"' EXIT

"$tool" "$out" >"$out.log" 2>&1 || { cat "$out.log" >&2; rm -f "$out.log"; exit 1; }
rm -f "$out.log"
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
  rel=${file#"$out"/}
  written=$((written + 1))
  if ! same "$file" "$assets/$rel"; then
    echo "assets/$rel differs from what the art tool draws" >&2
    differing=$((differing + 1))
  fi
done < <(find "$out" -type f -print0)
[ "$written" -gt 0 ] || { echo "the art tool wrote nothing" >&2; exit 1; }
[ "$differing" -eq 0 ] || exit 1
echo "$written files equal to assets/"
