#!/usr/bin/env bash
# The steps of the tools that take paths from the folder the tree is in, run from a
# folder whose path holds blanks and a non-ASCII letter: the sanitizers' options of
# tools/check (a suppressed leak must stay suppressed), tools/package's control-flow
# check of the objects (x86) and its lintian run on a small package of its own. A step
# whose tools are missing here (a sanitizer runtime, x86, lintian) is not run, and the
# test is then shown as skipped (77) after the others have run.
#   any_folder_test.sh <source folder>
set -euo pipefail
src=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zembrow-folder.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
folder="$scratch/Mes jeux/Zembrów"
mkdir -p "$folder/tests"
source "$src/tools/deps.sh"
source "$src/tools/package_checks.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
not_run=()

# tools/check's sanitizer options: the suppressions file is read from that folder, so a
# leak it names is not reported. A leak it does not name still is (the control).
cat >"$folder/leak.c" <<'C'
#include <stdlib.h>
void *kept;
__attribute__((noinline)) void zembrow_folder_test_leak(void) { kept = malloc(64); kept = 0; }
int main(void) { zembrow_folder_test_leak(); return 0; }
C
if cc -g -O0 -fsanitize=address -o "$folder/leak" "$folder/leak.c" 2>/dev/null &&
  ASAN_OPTIONS=detect_leaks=1 "$folder/leak" 2>"$scratch/control.txt"; then
  not_run+=("sanitizer options: LeakSanitizer finds no leak here")
elif ! grep -q "detected memory leaks" "$scratch/control.txt"; then
  not_run+=("sanitizer options: no AddressSanitizer with leak checks here")
else
  { cat "$src/tests/lsan.supp"; echo "leak:zembrow_folder_test_leak"; } >"$folder/tests/lsan.supp"
  status=0
  (zembrow_sanitizer_options "$folder" && exec "$folder/leak") 2>"$scratch/suppressed.txt" || status=$?
  [ "$status" = 0 ] || fail "sanitizer options from $folder: status $status: $(head -n 3 "$scratch/suppressed.txt")"
  echo "sanitizer options: the suppressions in $folder were read"
fi

# tools/package's control-flow check: every object named whole, the one without the marks
# named.
case $(uname -m) in
x86_64 | i?86)
  for tree in with without; do
    mkdir -p "$folder/$tree/obj-x86/CMakeFiles/zembrow game.dir"
    echo 'int f(void) { return 1; }' >"$folder/$tree/a.c"
    cf=-fcf-protection
    [ "$tree" = with ] || cf=-fcf-protection=none
    for o in "one object.o" "two é.o"; do
      cc -c "$cf" -o "$folder/$tree/obj-x86/CMakeFiles/zembrow game.dir/$o" "$folder/$tree/a.c"
    done
  done
  said=$(zembrow_cf_check "$folder/with") || fail "control-flow check: $said"
  [ "$said" = "control-flow protection: in all 2 objects of ours" ] || fail "control-flow check: $said"
  said=$(zembrow_cf_check "$folder/without") && fail "control-flow check passed objects without the marks"
  [[ $said == *".o was built without control-flow protection" ]] || fail "control-flow check: $said"
  echo "control-flow check: $said"
  ;;
*) not_run+=("control-flow check: not x86") ;;
esac

# tools/package's lintian run: a small binary package and its .changes in that folder,
# which lintian must find and check (its tags about the package itself do not matter).
if command -v lintian >/dev/null && command -v dpkg-genchanges >/dev/null; then
  name=zembrow-any-folder
  mkdir -p "$folder/pkg/DEBIAN" "$folder/src/debian"
  printf 'Package: %s\nVersion: 1.0\nArchitecture: all\nMaintainer: Test <test@example.invalid>\nDescription: test\n test\n' \
    "$name" >"$folder/pkg/DEBIAN/control"
  dpkg-deb -Zgzip --build "$folder/pkg" "$folder/${name}_1.0_all.deb" >/dev/null
  printf 'Source: %s\nSection: games\nPriority: optional\nMaintainer: Test <test@example.invalid>\n\nPackage: %s\nArchitecture: all\nDescription: test\n test\n' \
    "$name" "$name" >"$folder/src/debian/control"
  printf '%s (1.0) unstable; urgency=medium\n\n  * Test.\n\n -- Test <test@example.invalid>  Sun, 03 Jan 2027 00:00:00 +0000\n' \
    "$name" >"$folder/src/debian/changelog"
  echo "${name}_1.0_all.deb games optional" >"$folder/src/debian/files"
  (cd "$folder/src" && dpkg-genchanges -q -b -O"../${name}_1.0_all.changes" 2>/dev/null) ||
    fail "dpkg-genchanges failed in $folder"
  report=$(zembrow_lintian "$folder/${name}_1.0_all.changes" 2>&1) || true
  grep -q "does not exist\|No packages selected" <<<"$report" && fail "lintian did not find the package: $report"
  grep -qE "^[EW]: $name: " <<<"$report" || fail "lintian did not check the package: $report"
  echo "lintian: checked the package in $folder"
else
  not_run+=("lintian: lintian or dpkg-genchanges is not installed")
fi

if [ ${#not_run[@]} -gt 0 ]; then
  printf 'SKIP: %s\n' "${not_run[@]}"
  exit 77
fi
echo "all steps passed from $folder"
