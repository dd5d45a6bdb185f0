#!/usr/bin/env bash
# Runs a test that starts the game with places of its own, so that nothing of it stays
# in the user's temporary folder, home or runtime folder:
#   private_places.sh COMMAND [ARGS...]
# COMMAND runs with TMPDIR, HOME and XDG_RUNTIME_DIR in a fresh folder (the other XDG
# folders unset, so they fall under that HOME) and, where a mount namespace can be made,
# with a fresh /run/user: the one-copy lock, whose place comes from the user id and the
# file system and never from the environment, then lies there too. Afterwards the fresh
# temporary and runtime folders must be empty: anything the test left there (passed or
# skipped) is listed and fails it. The home's content is the libraries' (caches), not the
# test's, and goes with the folder. The exit status is COMMAND's otherwise.
set -euo pipefail

if [ "${ZEMBROW_PLACES_INSIDE:-}" = 1 ]; then
  # In the mount namespace: a fresh /run/user with this user's folder (a fresh /run where
  # there is no /run/user to cover), gone with the namespace.
  unset ZEMBROW_PLACES_INSIDE
  mount --make-rprivate /
  if [ -d /run/user ]; then
    mount -t tmpfs -o mode=755 tmpfs /run/user
  else
    mount -t tmpfs -o mode=755 tmpfs /run
    mkdir -m 755 /run/user
  fi
  mkdir -m 700 "/run/user/$(id -u)"
  exec "$@"
fi

[ $# -ge 1 ] || {
  echo "usage: private_places.sh COMMAND [ARGS...]" >&2
  exit 2
}
# The folder is TMPDIR itself, its home and runtime folder inside: the names stay short,
# as a Wayland socket's whole path must fit in 108 bytes.
places=$(mktemp -d "${TMPDIR:-/tmp}/places.XXXXXX")
cleanup() {
  chmod -R u+rwx "$places" 2>/dev/null || true
  rm -rf "$places"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
chmod 1777 "$places"  # sway, run as nobody by root, keeps its folders in the test's tmp
mkdir -m 700 "$places/home" "$places/run"

# Root makes a mount namespace of its own; another user needs a user namespace for it,
# with the capabilities kept only for the mount (the test itself runs without them).
namespace=()
if unshare --mount true 2>/dev/null; then
  namespace=(unshare --mount)
elif unshare --mount --map-current-user --keep-caps true 2>/dev/null &&
  command -v setpriv >/dev/null; then
  namespace=(unshare --mount --map-current-user --keep-caps)
  set -- setpriv --inh-caps=-all --ambient-caps=-all "$@"
else
  echo "private_places: no mount namespace here: the game's lock files stay in its usual place" >&2
fi

status=0
(
  unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME
  export TMPDIR="$places" HOME="$places/home" XDG_RUNTIME_DIR="$places/run"
  if [ ${#namespace[@]} -gt 0 ]; then
    exec env ZEMBROW_PLACES_INSIDE=1 "${namespace[@]}" bash "$0" "$@"
  fi
  exec "$@"
) || status=$?

left=$(cd "$places" && find . -mindepth 1 -maxdepth 3 ! -path ./home ! -path './home/*' \
  ! -path ./run | head -n 20)
if [ -n "$left" ]; then
  echo "FAIL: the test left files behind (status $status):" >&2
  echo "$left" >&2
  exit 1
fi
exit "$status"
