#!/usr/bin/env bash
# Runs a test that starts the game with places of its own, so that nothing of it stays
# in the user's temporary folder, home or runtime folder:
#   private_places.sh COMMAND [ARGS...]
# COMMAND runs with TMPDIR, HOME and XDG_RUNTIME_DIR in a fresh folder (the other XDG
# folders unset, so they fall under that HOME). The one-copy lock takes its places from
# the user id and the file system, never from the environment (/run/user/<uid>, the
# home's .cache, /tmp): where a mount and network namespace can be made, the test runs in
# one where /run/user, the home's .cache and /tmp are fresh (each one only where no path
# the test is given lies inside it), with a network of its own, so that its X servers'
# abstract sockets meet no one else's. Afterwards the fresh temporary and runtime folders
# must be empty, and no process naming them may still run: anything the test left
# (passed or skipped) is listed and fails it. The home's content is the libraries' (caches), not the test's, and goes with it.
# The exit status is COMMAND's otherwise.
set -euo pipefail

[ $# -ge 1 ] || {
  echo "usage: private_places.sh COMMAND [ARGS...]" >&2
  exit 2
}

# inside_reaches DIR ARGS...: the working folder or a path among ARGS lies in DIR.
inside_reaches() {
  local dir path
  dir=$(realpath -m "$1")
  shift
  for path in "$PWD" "$@"; do
    case $path in /*) ;; *) [ -e "$path" ] || continue ;; esac
    path=$(realpath -m "$path")
    [ "$path" = "$dir" ] || [ "${path#"$dir"/}" != "$path" ] && return 0
  done
  return 1
}

# run_in PLACES COMMAND...: runs it with its temporary, home and runtime folders in
# PLACES, then fails when anything is left in them but the home.
run_in() {
  local places=$1 status=0 left
  shift
  mkdir -m 700 "$places/home" "$places/run"
  (
    unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME
    export TMPDIR="$places" HOME="$places/home" XDG_RUNTIME_DIR="$places/run"
    exec "$@"
  ) || status=$?
  # Nothing the test started may outlive it: a process whose command line names its
  # folder (an X server's cookie there, a game in its work folder), given a few seconds
  # to go, is named, ended and fails the test.
  for _ in $(seq 10); do
    left=$(pgrep -a -f -- "$places" || true)
    [ -n "$left" ] || break
    sleep 1
  done
  if [ -n "$left" ]; then
    echo "FAIL: the test left processes running (status $status):" >&2
    echo "$left" | head -n 20 >&2
    pkill -KILL -f -- "$places" || true
    sleep 1
    status=1
  fi
  # X servers leave their empty socket folders in /tmp; they hold nothing of the test's.
  left=$(cd "$places" && find . -mindepth 1 -maxdepth 3 ! -path ./home ! -path './home/*' \
    ! -path ./run ! \( -empty -type d -name '.*-unix' \) | head -n 20)
  if [ -n "$left" ]; then
    echo "FAIL: the test left files behind (status $status):" >&2
    echo "$left" >&2
    return 1
  fi
  return "$status"
}

if [ "${ZEMBROW_PLACES_INSIDE:-}" = 1 ]; then
  # In the namespaces: fresh places, gone with them.
  unset ZEMBROW_PLACES_INSIDE
  uid=$(id -u)
  mount --make-rprivate /
  if [ -d /run/user ]; then
    mount -t tmpfs -o mode=755 tmpfs /run/user
  else
    mount -t tmpfs -o mode=755 tmpfs /run
    mkdir -m 755 /run/user
  fi
  mkdir -m 700 "/run/user/$uid"
  home=$(getent passwd "$uid" | cut -d: -f6)
  if [ -n "$home" ] && [ -d "$home/.cache" ] && ! inside_reaches "$home/.cache" "$@"; then
    mount -t tmpfs -o mode=700 tmpfs "$home/.cache"
  fi
  if ! inside_reaches /tmp "$@"; then
    mount -t tmpfs -o mode=1777 tmpfs /tmp
    places=$(mktemp -d /tmp/places.XXXXXX)
  else
    places=$(mktemp -d "${TMPDIR:-/tmp}/places.XXXXXX")
    trap 'chmod -R u+rwx "$places" 2>/dev/null; rm -rf "$places"' EXIT
  fi
  chmod 1777 "$places" # sway, run as nobody by root, keeps its folders in the test's tmp
  status=0
  run_in "$places" "$@" || status=$?
  exit "$status"
fi

# Root makes the namespaces itself; another user needs a user namespace for them, with
# the capabilities kept only for the mounts (the test itself runs without them).
namespace=()
if unshare --mount --net true 2>/dev/null; then
  namespace=(unshare --mount --net)
elif unshare --mount --net --map-current-user --keep-caps true 2>/dev/null &&
  command -v setpriv >/dev/null; then
  namespace=(unshare --mount --net --map-current-user --keep-caps)
  set -- setpriv --inh-caps=-all --ambient-caps=-all "$@"
fi
if [ ${#namespace[@]} -gt 0 ]; then
  exec env ZEMBROW_PLACES_INSIDE=1 "${namespace[@]}" bash "$0" "$@"
fi

echo "private_places: no mount namespace here: the game's lock files stay in their usual place" >&2
places=$(mktemp -d "${TMPDIR:-/tmp}/places.XXXXXX")
trap 'chmod -R u+rwx "$places" 2>/dev/null; rm -rf "$places"' EXIT
trap 'exit 1' INT TERM HUP
chmod 1777 "$places"
status=0
run_in "$places" "$@" || status=$?
exit "$status"
