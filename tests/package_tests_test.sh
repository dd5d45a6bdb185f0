#!/usr/bin/env bash
# The Debian package's build runs the tests that need no display: every unit and replay
# test, and nothing else. debian/rules is asked what its test step would run (make -n),
# debhelper how it would run that (dh_auto_test --no-act) in this build folder, and that
# command is run with ctest's -N added, which lists the tests instead of running them.
# The list must be exactly the tests labelled unit or replay. With nocheck no test is
# built. Skipped (77) without debhelper.
#   package_tests_test.sh <source folder> <build folder>
set -euo pipefail

src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

command -v dh_auto_test >/dev/null && command -v dpkg-buildflags >/dev/null || {
  echo "SKIP: debhelper is not installed"
  exit 77
}
[ -f "$build/Makefile" ] || {
  echo "SKIP: $build was not made with CMake's Makefile generator, as the package's is"
  exit 77
}
# Run from ctest under make, or from the package build itself: the outer make's flags
# must not reach the inner ones.
unset MAKEFLAGS MFLAGS MAKELEVEL DEB_BUILD_OPTIONS DEB_BUILD_PROFILES

# rules_test_step [VAR=VALUE...]: what debian/rules' test step runs, one command a line.
rules_test_step() {
  (cd "$src" && env "$@" make -s -f debian/rules -n override_dh_auto_test)
}

# The test names in ctest -N output, sorted.
names() { sed -nE 's/^ *Test +#[0-9]+: +//p' | sort; }

step=$(rules_test_step)
[ "$(grep -c . <<<"$step")" = 1 ] && [[ $step == "dh_auto_test "* ]] ||
  fail "debian/rules' test step is not one dh_auto_test: '$step'"
command=$(cd "$src" && eval "dh_auto_test --no-act --builddir=\"$build\" ${step#dh_auto_test }")
[ -n "$command" ] || fail "dh_auto_test would run nothing"
echo "dh_auto_test would run: $command"
would_run=$(cd "$src" && eval "$command ARGS+=-N" 2>&1 | names) ||
  fail "the listing failed: $(cd "$src" && eval "$command ARGS+=-N" 2>&1 | tail -n 5)"

wanted=$(cd "$build" && { ctest -N -L '^unit$'; ctest -N -L '^replay$'; } | names | uniq)
[ -n "$wanted" ] || fail "this build has no unit or replay tests"
if [ "$would_run" != "$wanted" ]; then
  echo "missing from the package build:" >&2
  comm -13 <(echo "$would_run") <(echo "$wanted") >&2
  echo "run by the package build but not unit or replay:" >&2
  comm -23 <(echo "$would_run") <(echo "$wanted") >&2
  fail "the package build would run $(grep -c . <<<"$would_run") tests, not the $(grep -c . <<<"$wanted") unit and replay tests"
fi
echo "the package build runs the $(grep -c . <<<"$wanted") unit and replay tests"

# nocheck, as an option or a build profile: no test is built, so none needs GoogleTest
# (dh itself leaves dh_auto_test out then).
for var in DEB_BUILD_OPTIONS DEB_BUILD_PROFILES; do
  configure=$(cd "$src" && env "$var=nocheck" make -s -f debian/rules -n override_dh_auto_configure)
  grep -q -- '-DZEMBROW_TESTS=OFF' <<<"$configure" ||
    fail "$var=nocheck still builds the tests: $configure"
done
echo "nocheck builds no tests"
