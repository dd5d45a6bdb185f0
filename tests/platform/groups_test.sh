#!/bin/bash
# The platform's groups include only downwards: core over the backends (desktop/,
# scripted/), the backends over draw/, draw/ over system/. platform.h and backend.h are
# the seams: the core implements the first over the second, the backends the second.
# Each group names what else it may include, SDL, X11 and Wayland among it.
#   groups_test.sh <source root>
set -u
cd "$1/platform" || exit 1

# group: our headers it may include | outside headers it must not include
declare -A ours=(
  [system]='system'
  [draw]='draw system'
  [desktop]='backend.h desktop draw system'
  [scripted]='backend.h scripted draw system'
  [core]='platform.h backend.h core draw system'
)
declare -A banned=(
  [system]='SDL|X11/|wayland-'
  [draw]='SDL_syswm|X11/|wayland-'
  [desktop]='^$'
  [scripted]='SDL|X11/|wayland-'
  [core]='SDL|X11/|wayland-'
)

status=0
check() {  # file, allowed list of ours, banned outside pattern
  local file=$1 allowed=$2 ban=$3 line target ok a
  while IFS= read -r line; do
    if [[ $line =~ \#include\ \"platform/([^\"]+)\" ]]; then
      target=${BASH_REMATCH[1]}
      ok=0
      for a in $allowed; do
        [[ $target == "$a" || $target == "$a"/* ]] && ok=1
      done
      if ((!ok)); then
        echo "platform/$file includes platform/$target, which its group may not"
        status=1
      fi
    elif [[ $line =~ \#include\ [\<\"]([^\>\"]+)[\>\"] ]]; then
      target=${BASH_REMATCH[1]}
      if [[ $target =~ $ban ]]; then
        echo "platform/$file includes <$target>, which its group may not"
        status=1
      fi
    fi
  done < <(grep -E '^#include' "$file")
}

for group in "${!ours[@]}"; do
  [ -d "$group" ] || { echo "no platform/$group"; status=1; continue; }
  for file in "$group"/*.cpp "$group"/*.h; do
    [ -e "$file" ] && check "$file" "${ours[$group]}" "${banned[$group]}"
  done
done
check platform.h '' 'SDL|X11/|wayland-'
check backend.h 'draw system' 'SDL|X11/|wayland-'
for file in *; do
  case $file in
    platform.h | backend.h | CMakeLists.txt) ;;
    *) [ -n "${ours[$file]+x}" ] || { echo "platform/$file belongs to no group"; status=1; } ;;
  esac
done
exit $status
