#!/usr/bin/env bash
# How tools/deps.sh installs missing Debian packages for a user who is not root: through
# sudo with DEBIAN_FRONTEND on the command sudo runs (sudo's env_reset drops it from the
# environment), and, without sudo or when sudo refuses, no apt-get at all but the exact
# line to run as root. sudo, apt-get and id are stand-ins that note how they were called.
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
for t in dpkg-query grep env sh cat; do
  ln -s "$(command -v "$t")" "$scratch/tools/$t"
done

# A package no Debian has, so it is always missing.
missing=zembrow-test-no-such-package

# run_case <sudo stand-in: none|refuses|works>: runs the installer as a user of uid 1000
# in a fresh folder; prints its exit status. Calls land in calls.txt, output in out.txt.
run_case() {
  local dir=$scratch/$1
  mkdir -p "$dir/bin"
  cat >"$dir/bin/id" <<'STUB'
#!/bin/sh
echo 1000
STUB
  cat >"$dir/bin/apt-get" <<STUB
#!/bin/sh
echo "apt-get \$* [DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-}]" >>"$dir/calls.txt"
STUB
  case $1 in
  refuses)
    cat >"$dir/bin/sudo" <<STUB
#!/bin/sh
echo "sudo \$*" >>"$dir/calls.txt"
echo "Sorry, user may not run sudo." >&2
exit 1
STUB
    ;;
  works)
    # Like sudo's env_reset: the command runs without the caller's DEBIAN_FRONTEND.
    cat >"$dir/bin/sudo" <<STUB
#!/bin/sh
echo "sudo \$*" >>"$dir/calls.txt"
[ "\$1" = -v ] && exit 0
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
    source "$ZEMBROW_ROOT/tools/deps.sh"
    zembrow_install_packages "$2"
    echo "returned"' play "$src" "$missing" >"$dir/out.txt" 2>&1 || status=$?
  echo "$status"
}

root_line="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing"
for c in none refuses; do
  status=$(run_case "$c")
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

status=$(run_case works)
calls=$(cat "$scratch/works/calls.txt")
[ "$status" = 0 ] || fail "works: status $status: $(cat "$scratch/works/out.txt")"
grep -qx "returned" "$scratch/works/out.txt" || fail "works: did not return to the script"
grep -qxF "apt-get install -y -qq --no-install-recommends $missing [DEBIAN_FRONTEND=noninteractive]" \
  <<<"$calls" || fail "works: apt-get install ran without DEBIAN_FRONTEND=noninteractive: $calls"
echo "works: $calls" | tr '\n' ' '
echo
