# Steps of tools/package that take paths from the folder the tree is in, which may hold
# blanks and non-ASCII letters (~/Mes jeux/Zembrów): kept here so that
# tests/any_folder_test.sh runs them from such a folder. Sourced, not run.

# zembrow_cf_check <tree>: whether every object file of ours (zembrow*.dir) under
# <tree>/obj-*/CMakeFiles carries the x86 control-flow protection marks (IBT and SHSTK).
# Prints how many did, or which one did not or that there are none, and returns 1 then.
zembrow_cf_check() {
  local objects=() o
  mapfile -d '' objects < <(find "$1"/obj-*/CMakeFiles -name '*.o' -path '*/zembrow*.dir/*' -print0 2>/dev/null)
  if [ ${#objects[@]} -eq 0 ]; then
    echo "no object files found for the control-flow check"
    return 1
  fi
  for o in "${objects[@]}"; do
    if ! readelf -n "$o" | grep -q 'x86 feature: IBT, SHSTK'; then
      echo "${o##*/} was built without control-flow protection"
      return 1
    fi
  done
  echo "control-flow protection: in all ${#objects[@]} objects of ours"
}

# zembrow_lintian <changes file> [lintian options...]: lintian on a .changes file, given
# by its name in its own folder: given a non-ASCII absolute path, lintian garbles it
# (Zembrów read as Latin-1) and finds none of the files the .changes names.
zembrow_lintian() {
  local changes=$1
  shift
  (cd "$(dirname -- "$changes")" && lintian "$@" "${changes##*/}")
}
