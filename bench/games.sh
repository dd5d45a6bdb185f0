# The builds a figures script measures side by side; sourced, not run.

# figures_games SCRIPT DEFAULT: reads ZEMBROW_FIGURES_GAME, one path or "label=path ...",
# DEFAULT (a path) when it is unset. Sets games (the labels, in order), labels (the same,
# for the script to add its references to) and path[label]; a path that is not a program
# ends the script with status 2, SCRIPT naming it.
# shellcheck disable=SC2034 # path, labels and games are for the script that sources this
declare -A path
figures_games() {
  local script=$1 given=${ZEMBROW_FIGURES_GAME:-$2} item
  [[ "$given" == *=* ]] || given="game=$given"
  labels=()
  for item in $given; do
    [ -x "${item#*=}" ] || {
      echo "$script: ${item#*=} is not a program" >&2
      exit 2
    }
    labels+=("${item%%=*}")
    path[${item%%=*}]=$(realpath "${item#*=}")
  done
  games=("${labels[@]}")
}
