# Shared by tools/play, tools/check and tools/package: Debian packages, then a configured
# build.
# Sourced, not run.

# What building and running the game needs: tools/play installs only these.
ZEMBROW_PLAY_PACKAGES=(
  build-essential cmake pkg-config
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
  # keyboard layouts
  xvfb openbox xdotool x11-utils x11-xkb-utils imagemagick wmctrl
  # ... and Wayland compositors nested on that X server, with their XWayland server (mutter
  # in a D-Bus session of its own)
  weston xwayland sway mutter dbus-daemon
  # figures under Xvfb: key presses through XTest, the arithmetic, the big title picture
  libxtst-dev libxext-dev bc python3
  # fuzzing and leak checks
  clang libclang-rt-14-dev valgrind
  # the Debian package and its checks
  debhelper dpkg-dev fakeroot lintian devscripts appstream desktop-file-utils file
  autopkgtest
)

# zembrow_install_packages <package...>: installs those not yet installed, through sudo
# when not root. Without sudo, or when sudo refuses, it prints the apt-get line to run as
# root and stops the script.
zembrow_install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local install=(apt-get install -y -qq --no-install-recommends "${missing[@]}")
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${install[@]}"
    return
  fi
  zembrow_check_sudo "install the Debian packages it needs" \
    "apt-get update && DEBIAN_FRONTEND=noninteractive ${install[*]}"
  sudo apt-get update -qq
  # sudo resets the environment, so the variable goes on the command line it runs.
  sudo env DEBIAN_FRONTEND=noninteractive "${install[@]}"
}

# zembrow_check_sudo <what for> <command line>: returns when sudo works for this user;
# otherwise says what failed and the line to run as root instead, and stops the script.
zembrow_check_sudo() {
  local why=
  if ! command -v sudo >/dev/null 2>&1; then
    why="sudo is not installed"
  elif ! sudo -v; then
    why="sudo refused"
  else
    return 0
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

# Everything tools/check builds: warnings are errors, with the benchmarks and the art tool.
ZEMBROW_CHECK_OPTIONS=(-DZEMBROW_WERROR=ON -DZEMBROW_TESTS=ON -DZEMBROW_BENCH=ON -DZEMBROW_ART=ON)
