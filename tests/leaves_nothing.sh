#!/usr/bin/env bash
# Runs a test suite and fails when it leaves anything behind:
#   leaves_nothing.sh COMMAND [ARGS...]        (tools/check: leaves_nothing.sh ctest ...)
# COMMAND runs with TMPDIR, HOME and XDG_RUNTIME_DIR in a fresh folder (the other XDG
# folders unset), which must hold nothing else afterwards, passed or skipped. The one-copy lock's
# places, which come from the user id and not from the environment (the runtime folder
# under /run/user, the home's .cache, /tmp), must hold no file named after those folders;
# and what appeared in /tmp under a zembrow name and stays is listed, as a note: another
# run on the same machine may have made it. The exit status is COMMAND's, or 1 when
# something was left.
set -euo pipefail

[ $# -ge 1 ] || {
  echo "usage: leaves_nothing.sh COMMAND [ARGS...]" >&2
  exit 2
}
fresh=$(mktemp -d /tmp/zembrow-suite.XXXXXX)
word=$(basename "$fresh")
chmod 1777 "$fresh"  # tests that drop root to nobody keep files in their temporary folder
mkdir -m 700 "$fresh/home" "$fresh/run"
trap 'chmod -R u+rwx "$fresh" 2>/dev/null; rm -rf "$fresh"' EXIT

# Other runs' folders come and go in /tmp meanwhile: a glob lists them without looking
# at each (where find would stop at one gone between its listing and its look).
zembrow_in_tmp() {
  local entry
  for entry in /tmp/*zembrow* /tmp/.*zembrow*; do
    [ -e "$entry" ] && [ "$entry" != "$fresh" ] && echo "$entry"
  done
  return 0
}
before=$(zembrow_in_tmp)

status=0
(
  unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME
  export TMPDIR="$fresh" HOME="$fresh/home" XDG_RUNTIME_DIR="$fresh/run"
  exec "$@"
) || status=$?

failed=0
left=$(cd "$fresh" && find . -mindepth 1 -maxdepth 3 ! -path ./home ! -path ./run | head -n 40)
if [ -n "$left" ]; then
  echo "FAIL: the tests left files in their temporary, home or runtime folder:" >&2
  echo "$left" >&2
  failed=1
fi

uid=$(id -u)
home=$(getent passwd "$uid" | cut -d: -f6)
locks=$(find "/run/user/$uid" "$home/.cache" "/tmp/zembrow-$uid" -maxdepth 2 \
  -name "*$word*" 2>/dev/null | head -n 40 || true)
if [ -n "$locks" ]; then
  echo "FAIL: the tests left lock files in the lock's own places:" >&2
  echo "$locks" >&2
  failed=1
fi

# What stays in /tmp: given a few seconds, a folder another run still uses goes away.
new=$(comm -13 <(echo "$before") <(zembrow_in_tmp))
for _ in $(seq 10); do
  [ -n "$new" ] || break
  sleep 1
  new=$(comm -12 <(echo "$new") <(zembrow_in_tmp))
done
if [ -n "$new" ]; then
  echo "leaves_nothing: new in /tmp since the tests began (this run's or another's):" >&2
  echo "$new" >&2
fi

[ "$failed" -eq 0 ] || exit 1
exit "$status"
