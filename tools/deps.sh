# Shared by tools/play, tools/check and tools/package: Debian packages, then a configured
# build.
# Sourced, not run.

# The names hold on Debian 12 and 13 alike (pkgconf and libclang-rt-dev rather than the
# older pkg-config and a versioned libclang-rt-NN-dev).
# What building and running the game needs: tools/play installs only these.
ZEMBROW_PLAY_PACKAGES=(
  build-essential cmake pkgconf
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libfontconfig-dev libx11-dev
  # native Wayland: the client library, wayland-scanner and the activation protocol, and
  # libdecor's plugin that draws the window's title bar where the compositor does not
  libwayland-dev libwayland-bin wayland-protocols libdecor-0-plugin-1-cairo
  fonts-ipafont-gothic fontconfig
)
# What the tests, benchmarks and package checks need besides: tools/check adds these.
ZEMBROW_CHECK_PACKAGES=(
  libgtest-dev
  # font tests: families with a real semibold and a real bold face
  fonts-urw-base35
  # end-to-end tests: a real X server, window manager, input driver, a second client and
  # keyboard layouts; xauth for another user's X server (xvfb only recommends it)
  xvfb openbox xdotool x11-utils x11-xkb-utils imagemagick wmctrl xauth
  # ... and Wayland compositors nested on that X server, with their XWayland server (mutter
  # and KWin in a D-Bus session of their own; KWin's title bars come with its Breeze style)
  weston xwayland sway mutter dbus-daemon kwin-wayland kwin-style-breeze
  # figures under Xvfb: key presses through XTest, the arithmetic, the big title picture
  libxtst-dev libxext-dev bc python3
  # a FUSE folder on the title's way, for the file watch's tests and figures, and a FUSE
  # title whose server is stopped under the game
  bindfs fuse3
  # fuzzing and leak checks
  clang libclang-rt-dev valgrind
  # the Debian package and its checks
  debhelper dpkg-dev fakeroot lintian devscripts appstream desktop-file-utils file
  autopkgtest
)

# zembrow_missing_packages <package...>: prints, one a line, those that are neither
# installed nor provided by an installed package, as apt sees them: libsdl2-dev is there
# when libsdl2-compat-dev, which provides it, is installed.
zembrow_missing_packages() {
  local have
  have=$(dpkg-query -W -f='${Status}\t${Package}\t${Provides}\n' 2>/dev/null |
    awk -F '\t' '$1 ~ / installed$/ {
      print $2
      n = split($3, provided, ",")
      for (i = 1; i <= n; i++) {
        name = provided[i]
        sub(/^ +/, "", name); sub(/[ (].*$/, "", name); sub(/:.*$/, "", name)
        if (name != "") print name
      }
    }')
  local p
  for p in "$@"; do
    grep -qxF -- "$p" <<<"$have" || echo "$p"
  done
}

# zembrow_install_packages <package...>: installs those not yet there (see above), through
# sudo when not root, and never removes an installed package to do it: when apt would,
# it names them and stops the script. Without sudo, or when sudo refuses, it prints the
# apt-get line to run as root and stops the script. It says in two lines what it
# installs; apt's and dpkg's own output (a thousand lines on a fresh system) goes to the
# log it names, $ZEMBROW_APT_LOG or build/apt.log.
zembrow_install_packages() {
  local missing=()
  mapfile -t missing < <(zembrow_missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  local install=(apt-get install -y -qq --no-install-recommends --no-remove "${missing[@]}")
  local log=${ZEMBROW_APT_LOG:-$ZEMBROW_ROOT/build/apt.log}
  echo "${0##*/}: installing ${#missing[@]} Debian packages, with what they depend on: ${missing[*]}"
  local root=()
  if [ "$(id -u)" -ne 0 ]; then
    zembrow_check_sudo "install the Debian packages it needs" \
      "apt-get update && DEBIAN_FRONTEND=noninteractive ${install[*]}"
    root=(sudo)
  fi
  echo "${0##*/}: this takes a few minutes; apt's output goes to $log"
  [ -d "${log%/*}" ] || mkdir -p -- "${log%/*}"
  "${root[@]}" apt-get update -qq >>"$log" 2>&1 || zembrow_apt_failed "apt-get update" "$log"
  # apt's own plan first, which needs no root: an install that would take away something
  # installed (SDL2 in place of sdl2-compat, say) is the user's call, not ours.
  local plan status=0
  plan=$(LC_ALL=C apt-get install --simulate --no-install-recommends "${missing[@]}" 2>&1) ||
    status=$?
  if [ "$status" -ne 0 ]; then
    {
      echo "${0##*/}: apt cannot install ${missing[*]}:"
      grep -E '^E: ' <<<"$plan" || tail -n 5 <<<"$plan"
    } >&2
    exit 1
  fi
  local removed
  removed=$(awk '$1 == "Remv" { print $2 }' <<<"$plan" | tr '\n' ' ')
  if [ -n "$removed" ]; then
    {
      echo "${0##*/}: installing ${missing[*]} would remove installed packages: ${removed% }."
      echo "Nothing was installed or removed. Install or swap these by hand if you mean to, then run ${0##*/} again."
    } >&2
    exit 1
  fi
  # sudo resets the environment, so the variable goes on the command line it runs.
  "${root[@]}" env DEBIAN_FRONTEND=noninteractive "${install[@]}" >>"$log" 2>&1 ||
    zembrow_apt_failed "apt-get install" "$log"
  echo "${0##*/}: installed"
}

# zembrow_apt_failed <what> <log>: says that apt failed, with the end of its log, and
# stops the script.
zembrow_apt_failed() {
  {
    echo "${0##*/}: $1 failed; the end of $2:"
    tail -n 5 "$2"
  } >&2
  exit 1
}

# zembrow_check_sudo <what for> <command line>: returns when sudo works for this user,
# asking for a password only when sudo needs one; otherwise says what failed and the line
# to run as root instead, and stops the script.
zembrow_check_sudo() {
  local why=
  if ! command -v sudo >/dev/null 2>&1; then
    why="sudo is not installed"
  elif sudo -n true 2>/dev/null || sudo -v; then
    return 0
  else
    why="sudo refused"
  fi
  {
    echo "${0##*/}: cannot $1: $why."
    echo "Run this as root (for example in a shell from 'su -'), then run ${0##*/} again:"
    echo
    echo "    $2"
    echo
  } >&2
  exit 1
}

# zembrow_build <build dir> [extra cmake arguments...]: a RelWithDebInfo build unless
# the arguments name another type.
zembrow_build() {
  local dir=$1
  shift
  cmake -S "$ZEMBROW_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}

# zembrow_sanitizer_options <source folder>: exports the sanitizers' options for the tests
# of a ZEMBROW_SANITIZE build: leaks checked with <source folder>/tests/lsan.supp, and any
# finding ends the test. The suppressions' path is quoted for the sanitizers' option
# parser, which otherwise ends a value at a blank.
zembrow_sanitizer_options() {
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export LSAN_OPTIONS="suppressions=\"$1/tests/lsan.supp\":print_suppressions=0"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
}

# Everything tools/check builds: warnings are errors, with the benchmarks and the art tool.
ZEMBROW_CHECK_OPTIONS=(-DZEMBROW_WERROR=ON -DZEMBROW_TESTS=ON -DZEMBROW_BENCH=ON -DZEMBROW_ART=ON)
