# Shared by tools/play, tools/check and tools/package: Debian packages, then a configured
# build.
# Sourced, not run.

# What building and running the game needs: tools/play installs only these.
ZEMBROW_PLAY_PACKAGES=(
  build-essential cmake pkg-config
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libfontconfig-dev libx11-dev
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
  # figures under Xvfb: key presses through XTest, the arithmetic, the big title picture
  libxtst-dev bc python3
  # fuzzing and leak checks
  clang libclang-rt-14-dev valgrind
  # the Debian package and its checks
  debhelper dpkg-dev fakeroot lintian devscripts appstream desktop-file-utils file
)

# zembrow_install_packages <package...>: installs those not yet installed.
zembrow_install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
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
