#!/usr/bin/env bash
# How tools/deps.sh installs missing Debian packages for a user who is not root: a package
# installed or provided by an installed one counts as there; the rest through sudo, asked
# first without a password prompt, with DEBIAN_FRONTEND on the command sudo runs (sudo's
# env_reset drops it from the environment); never when apt would remove an installed
# package; and, without sudo or when sudo refuses, no apt-get at all but the exact line to
# run as root. sudo, apt-get, dpkg-query and id are stand-ins that note how they were
# called.
#   deps_test.sh <source folder>
set -euo pipefail

src=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zembrow-deps.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir "$scratch/tools"
for t in grep env sh cat awk tr tail true mkdir; do
  ln -s "$(type -P "$t")" "$scratch/tools/$t"
done
# The package database as dpkg-query prints it for the installer's format: sdl2-compat in
# place of SDL2, and a removed package whose configuration files are all that is left.
printf '%b' \
  'install ok installed\tlibsdl2-compat-dev\tlibsdl2-dev (= 2.32.56), libsdl2-dev:amd64 (= 2.32.56)\n' \
  'install ok installed\tzembrow-test-installed\t\n' \
  'deinstall ok config-files\tzembrow-test-gone\tzembrow-test-provided-by-gone\n' \
  >"$scratch/database"
cat >"$scratch/tools/dpkg-query" <<STUB
#!/bin/sh
cat "$scratch/database"
STUB
chmod +x "$scratch/tools/dpkg-query"

# A package no Debian has, so it is always missing.
missing=zembrow-test-no-such-package

# run_case <name> <sudo stand-in: none|refuses|works|password> <apt: plain|removes>
#   <package...>: runs the installer as a user of uid 1000 in a fresh folder; prints its
# exit status. Calls land in <name>/calls.txt, output in <name>/out.txt.
run_case() {
  local dir=$scratch/$1 sudo=$2 apt=$3
  shift 3
  mkdir -p "$dir/bin"
  cat >"$dir/bin/id" <<'STUB'
#!/bin/sh
echo 1000
STUB
  cat >"$dir/bin/apt-get" <<STUB
#!/bin/sh
echo "apt-get \$* [DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-}]" >>"$dir/calls.txt"
case " \$* " in *" --simulate "*)
  echo "Inst \$4 (1.0 Debian:13/stable [amd64])"
  [ "$apt" = removes ] && echo "Remv libsdl2-compat-dev [2.32.56]"
  exit 0
esac
echo "Setting up \$*"
exit 0
STUB
  # sudo -n true is sudo without a prompt; sudo -v may prompt for a password.
  case $sudo in
  refuses)
    cat >"$dir/bin/sudo" <<STUB
#!/bin/sh
echo "sudo \$*" >>"$dir/calls.txt"
echo "Sorry, user may not run sudo." >&2
exit 1
STUB
    ;;
  works | password)
    # Like sudo's env_reset: the command runs without the caller's DEBIAN_FRONTEND.
    cat >"$dir/bin/sudo" <<STUB
#!/bin/sh
echo "sudo \$*" >>"$dir/calls.txt"
case "\$1" in
-n) [ "$sudo" = works ] || { echo "sudo: a password is required" >&2; exit 1; }; shift; exec "\$@" ;;
-v) [ "$sudo" = password ] || { echo "sudo: no tty present to ask for a password" >&2; exit 1; }; exit 0 ;;
esac
exec env -u DEBIAN_FRONTEND "\$@"
STUB
    ;;
  esac
  chmod +x "$dir"/bin/*
  : >"$dir/calls.txt"
  local status=0
  # Only the stand-ins and the few tools the installer uses: no real sudo may be found.
  PATH="$dir/bin:$scratch/tools" "$BASH" -c '
    set -euo pipefail
    ZEMBROW_ROOT=$1
    ZEMBROW_APT_LOG=$2
    shift 2
    source "$ZEMBROW_ROOT/tools/deps.sh"
    zembrow_install_packages "$@"
    echo "returned"' play "$src" "$dir/logs/apt.log" "$@" >"$dir/out.txt" 2>&1 || status=$?
  echo "$status"
}

# Installed, or provided by an installed package: nothing to do, and no sudo asked.
status=$(run_case present works plain libsdl2-dev zembrow-test-installed)
[ "$status" = 0 ] || fail "present: status $status: $(cat "$scratch/present/out.txt")"
[ -s "$scratch/present/calls.txt" ] && fail "present: ran $(cat "$scratch/present/calls.txt")"
echo "present: nothing run"

install_line="apt-get install -y -qq --no-install-recommends --no-remove $missing zembrow-test-provided-by-gone"
root_line="apt-get update && DEBIAN_FRONTEND=noninteractive $install_line"
for c in none refuses; do
  status=$(run_case "$c" "$c" plain "$missing" libsdl2-dev zembrow-test-provided-by-gone)
  out=$(cat "$scratch/$c/out.txt")
  [ "$status" = 1 ] || fail "$c: status $status, want 1: $out"
  grep -q "^apt-get" "$scratch/$c/calls.txt" && fail "$c: apt-get ran: $(cat "$scratch/$c/calls.txt")"
  grep -qxF "    $root_line" <<<"$out" || fail "$c: the line for root is missing: $out"
  want_why="sudo is not installed"
  [ "$c" = refuses ] && want_why="sudo refused"
  grep -qF "cannot install the Debian packages it needs: $want_why." <<<"$out" ||
    fail "$c: does not say '$want_why': $out"
  echo "$c: stopped with the line for root"
done

# sudo that works without a password is not asked for one (sudo -v prompts whenever any
# of the user's rules wants a password); sudo that needs one gets to ask.
for c in works password; do
  status=$(run_case "$c" "$c" plain "$missing" libsdl2-dev zembrow-test-provided-by-gone)
  calls=$(cat "$scratch/$c/calls.txt")
  [ "$status" = 0 ] || fail "$c: status $status: $(cat "$scratch/$c/out.txt")"
  grep -qx "returned" "$scratch/$c/out.txt" || fail "$c: did not return to the script"
  grep -qxF "$install_line [DEBIAN_FRONTEND=noninteractive]" <<<"$calls" ||
    fail "$c: not the one install of the missing packages with DEBIAN_FRONTEND=noninteractive: $calls"
  grep -qxF "sudo env DEBIAN_FRONTEND=noninteractive $install_line" <<<"$calls" ||
    fail "$c: the install did not go through sudo: $calls"
  # apt's own output goes to the log the installer names, not to the screen.
  out=$(cat "$scratch/$c/out.txt")
  grep -qF "Setting up" <<<"$out" && fail "$c: apt's output on the screen: $out"
  grep -qF "apt's output goes to $scratch/$c/logs/apt.log" <<<"$out" || fail "$c: names no log: $out"
  grep -qxF "Setting up ${install_line#apt-get }" "$scratch/$c/logs/apt.log" || fail "$c: apt's output is not in the log"
  if [ "$c" = works ]; then
    grep -qx "sudo -v" <<<"$calls" && fail "works: asked for a password: $calls"
  else
    grep -qx "sudo -v" <<<"$calls" || fail "password: sudo -v never ran: $calls"
  fi
  echo "$c: $calls" | tr '\n' ' '
  echo
done

# An install that would take an installed package away is refused before it starts.
status=$(run_case removes works removes "$missing")
out=$(cat "$scratch/removes/out.txt")
calls=$(cat "$scratch/removes/calls.txt")
[ "$status" = 1 ] || fail "removes: status $status, want 1: $out"
grep -q -- "--simulate" <<<"$calls" || fail "removes: apt was not asked for its plan: $calls"
grep -q "apt-get install -y" <<<"$calls" && fail "removes: installed anyway: $calls"
grep -qF "would remove installed packages: libsdl2-compat-dev." <<<"$out" ||
  fail "removes: does not name what would go: $out"
echo "removes: refused: $(head -n1 <<<"$out")"
