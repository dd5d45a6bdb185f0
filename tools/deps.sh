# Shared by tools/play and tools/check: Debian packages, then a configured build.
# Sourced, not run.

ZEMBROW_PACKAGES=(
  # build
  build-essential cmake pkg-config libgtest-dev
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libfontconfig-dev libx11-dev
  # run
  fonts-ipafont-gothic fontconfig
  # end-to-end tests: a real X server, window manager and input driver
  xvfb openbox xdotool x11-utils imagemagick wmctrl
  # fuzzing, leak checks and packaging checks
  clang libclang-rt-14-dev valgrind desktop-file-utils dpkg-dev file
)

zembrow_install_packages() {
  local missing=()
  for p in "${ZEMBROW_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# zembrow_build <build dir> [extra cmake arguments...]
zembrow_build() {
  local dir=$1
  shift
  cmake -S "$ZEMBROW_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
