#!/usr/bin/env bash
# The wrappers that keep the tests' files to themselves: private_places.sh passes a
# test's status on, fails a test that leaves a file in its temporary or runtime folder,
# and, where it makes namespaces, gives the test a /run/user, a home .cache and a /tmp of
# its own, none of which a file made there reaches outside; leaves_nothing.sh fails a
# suite that leaves a file in the folders it points it at.
#   places_test.sh <source folder>
set -euo pipefail

src=$(cd "$1" && pwd)
places="$src/tests/private_places.sh"
suite="$src/tests/leaves_nothing.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# run COMMAND...: its exit status in $got, its stderr in $err.
run() {
  got=0
  err=$("$@" 2>&1 >/dev/null) || got=$?
}

for want in 0 1 77; do
  run bash "$places" sh -c "exit $want"
  [ "$got" = "$want" ] || fail "private_places: a test ending with $want ended with $got"
done
for where in '$TMPDIR/left' '$XDG_RUNTIME_DIR/left'; do
  run bash "$places" sh -c "touch \"$where\""
  [ "$got" = 1 ] && grep -q left <<<"$err" ||
    fail "private_places: a file left at $where: status $got, said: $err"
done
run bash "$places" sh -c 'touch "$HOME/.cache-of-a-library"'
[ "$got" = 0 ] || fail "private_places: a file in the test's home failed it: $err"

# Where the namespaces are made, what the test makes at the lock's places stays inside.
uid=$(id -u)
home=$(getent passwd "$uid" | cut -d: -f6)
mark="zembrow-places-test.$$"
probe="for d in /run/user/$uid $home/.cache /tmp; do [ -d \"\$d\" ] && touch \"\$d/$mark\"; done"
probe="$probe; readlink /proc/self/ns/mnt"
inside=$(cd / && bash "$places" sh -c "$probe" 2>/dev/null) || true
private=0
[ -n "$inside" ] && [ "$inside" != "$(readlink /proc/self/ns/mnt)" ] && private=1
[ "$private" = 1 ] || echo "no namespaces here: the private lock places are not checked"
for d in "/run/user/$uid" "$home/.cache" /tmp; do
  [ -e "$d/$mark" ] || continue
  rm -f "$d/$mark"
  [ "$private" = 0 ] || fail "private_places: a file made in $d inside the test is there outside"
done

run bash "$suite" sh -c 'touch "$HOME/left"'
[ "$got" = 1 ] && grep -q left <<<"$err" || fail "leaves_nothing: a file left in HOME: $got, $err"
run bash "$suite" sh -c 'exit 0'
[ "$got" = 0 ] || fail "leaves_nothing: a suite that leaves nothing ended with $got: $err"
echo "passed"
