# zembrow_version ROOT: the version the source tree at ROOT names in its CMakeLists.txt
# (what Log.txt's first line, the metainfo's release and the Debian changelog carry).
# Sourced, not run.
zembrow_version() {
  sed -n 's/^project(zembrow VERSION \([0-9.]*\).*/\1/p' "$1/CMakeLists.txt"
}
