#!/usr/bin/env bash
# No safe place for the one-copy lock: in a mount namespace of the games' own the runtime
# root, the home folder the password database names and /tmp are empty and read-only
# (the X server is still reached through its abstract socket). The game warns that the
# check is unavailable and plays; a second copy, unchecked, plays beside it.
source "$(dirname "$0")/lib.sh"

# Root makes a mount namespace of its own; anyone else needs a user namespace for it.
if unshare --mount true 2>/dev/null; then
  namespace=(unshare --mount)
elif unshare --mount --map-root-user true 2>/dev/null; then
  namespace=(unshare --mount --map-root-user)
else
  echo "SKIP: no mount namespace can be made here"
  exit 77
fi
e2e_init "$@"

# covered GAME SUPPRESSIONS COMMAND...: runs COMMAND with those folders covered; the
# working folder, opened before, stays reachable, and so does GAME, opened before as
# descriptor 9 and run as /proc/self/fd/9: a build under the home folder or /tmp is
# covered too. So, in a sanitizer build, is the leak suppressions file LSAN_OPTIONS
# names: when SUPPRESSIONS is not empty, the file is opened before as descriptor 8 and
# the game's LSAN_OPTIONS name that instead. The game run is a copy in the test's
# temporary folder (under /tmp unless TMPDIR says otherwise), in a folder with a blank
# and a non-ASCII letter, so that this test meets that case.
# shellcheck disable=SC2016
covered=(sh -c 'home=$(getent passwd "$(id -u)" | cut -d: -f6)
  exec 9<"$1" && shift &&
  if [ -n "$1" ]; then exec 8<"$1" && LSAN_OPTIONS=$2 && export LSAN_OPTIONS; fi && shift 2 &&
  mount --make-rprivate / &&
  { [ ! -d /run/user ] || mount -t tmpfs -o ro tmpfs /run/user; } &&
  mount -t tmpfs -o ro tmpfs "$home" && mount -t tmpfs -o ro tmpfs /tmp &&
  exec "$@"' covered "$E2E_TMP/Mes jeux/Zembrów/zembrow")
mkdir -p "$E2E_TMP/Mes jeux/Zembrów"
cp "$E2E_GAME" "$E2E_TMP/Mes jeux/Zembrów/zembrow"
E2E_GAME=/proc/self/fd/9
# suppressions="PATH" (as tools/check gives it) or suppressions=PATH
suppressions_option='suppressions=("([^"]*)"|([^:"]*))'
if [[ ${LSAN_OPTIONS:-} =~ $suppressions_option ]]; then
  covered+=("${BASH_REMATCH[2]}${BASH_REMATCH[3]}"
    "${LSAN_OPTIONS/"${BASH_REMATCH[0]}"/suppressions=/proc/self/fd/8}")
else
  covered+=("" "")
fi

runtime=$(e2e_new_runtime_dir)
e2e_start_x
E2E_GAME_PREFIX=("${namespace[@]}" "${covered[@]}")
e2e_launch "$(e2e_new_workdir title)" "$runtime"
first=$E2E_GAME_N
first_win=$E2E_WIN
e2e_stderr "$first" | grep -q "^zembrow: warning: one-copy check unavailable: " ||
  e2e_fail "no warning on stderr: $(e2e_stderr "$first")"
e2e_log "$(e2e_stderr "$first")"
e2e_start_match "$first_win" || e2e_fail "no match starts"
e2e_place "$first_win" 3 5 "$E2E_RED" || e2e_fail "Red's piece is not shown"

e2e_start_game "$(e2e_new_workdir title)" "$runtime"
second=$E2E_GAME_N
E2E_GAME_PREFIX=()
e2e_poll 15 eval '[ "$(e2e_zembrow_windows | wc -l)" -eq 2 ]' ||
  e2e_fail "the second copy shows no window of its own: $(e2e_stderr "$second")"
e2e_log "two unchecked copies run side by side"

kill -TERM "$(cat "$E2E_TMP/game$second.pid")"
status=$(e2e_wait_exit "$second" 10)
[ "$status" = 0 ] || e2e_fail "second copy: status $status after SIGTERM"
e2e_activate "$first_win" || e2e_fail "the first copy's window does not get the focus"
status=$(e2e_quit_game "$first")
[ "$status" = 0 ] || e2e_fail "status $status after Esc"
e2e_pass
