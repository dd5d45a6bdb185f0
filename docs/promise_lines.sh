#!/usr/bin/env bash
# The lines of "What each promise costs" in docs/developing.md, counted again: for each
# promise, wc -l over the files of its code, its tests and its figures, as the table
# names them (a test suite by the file that holds it), then the totals.
#   docs/promise_lines.sh        (from anywhere; it counts the tree it sits in)
set -euo pipefail
cd "$(dirname "$0")/.."
p=platform t=tests/platform e=tests/e2e

# lines FILE...: the lines of the files together (0 for none).
lines() { if [ $# -eq 0 ]; then echo 0; else cat -- "$@" | wc -l; fi; }

# The rows: promise|code|tests|figures, files split by blanks (globs allowed).
rows=(
  "The one-copy lock and the hand-over|$p/system/instance_lock.{h,cpp} $p/system/handover.{h,cpp} $p/desktop/claim.{h,cpp}|$t/system/instance_lock_test.cpp $t/system/handover_test.cpp $e/second_copy.sh $e/no_lock_place.sh $e/wayland_one_copy.sh|bench/title_faults.sh"
  "Bringing the running window forward|$p/desktop/bring_forward.{h,cpp}|$t/desktop/bring_forward_test.cpp $e/bring_forward.sh $e/activation_token.cpp|bench/wayland_forward.sh"
  "The mount-aware title watch|$p/system/file_watch.{h,cpp} $p/core/title_picture.{h,cpp}|$t/system/file_watch_test.cpp $t/core/title_picture_test.cpp $e/title_picture.sh|bench/title_mount_figures.sh"
  "Signals end in order, and the watchdog|$p/system/signals.{h,cpp}|$t/system/signals_test.cpp $e/ends.sh $e/signal_storms.sh $e/stalled_title.sh $e/never_stuck.sh|bench/end_figures.sh"
  "The font search in a child|$p/draw/font_search.{h,cpp} $p/core/font_use.{h,cpp}|$t/draw/font_search_test.cpp $e/few_threads.sh|"
  "Native Wayland on four compositors|$p/desktop/wayland_connection.{h,cpp} $p/desktop/wayland_size.{h,cpp}|$e/weston.sh $e/wayland_native.sh $e/wayland_ends.sh $e/wayland_rest.sh $e/wayland_desktop.sh $e/find_frame.cpp|bench/wayland_figures.sh bench/wayland_clicks.sh docs/compositors.md"
  "HiDPI: whole k x k pixels|$p/desktop/scale.{h,cpp}|$t/desktop/scale_test.cpp $e/wayland_scale.sh $e/wayland_x11_scale.sh|"
  "No press lost (quick taps)|$p/core/press_latch.{h,cpp}|$t/core/press_latch_test.cpp $e/taps.sh|"
  "At rest, asleep without a timer|$p/system/fd_wait.{h,cpp}|$t/system/fd_wait_test.cpp $e/asleep.sh|bench/xvfb_figures.sh bench/at_rest.sh bench/watch.cpp bench/idle/floor.cpp bench/idle/waiter.cpp"
  "Z and X by their letter on any layout|$p/desktop/keymap.{h,cpp}|$t/desktop/keymap_test.cpp $e/layouts.sh|"
  "Hostile title files bounded||tests/fuzz/CMakeLists.txt tests/fuzz/title_fuzz.cpp tests/fuzz/run.sh tests/fuzz/make_corpus.py|"
  "Log.txt, UTF-16LE|$p/system/log.{h,cpp}|$t/system/log_test.cpp $e/files.sh|"
  "Standard streams that cannot block, end or take over the game|$p/system/std_streams.{h,cpp}|$t/system/std_streams_test.cpp $e/streams.sh|"
  "Installing|cmake/*.cmake packaging/* debian/changelog debian/control debian/copyright debian/rules debian/source/* tools/package tools/metainfo.sh|tests/install/install_test.sh tests/metainfo_test.sh tests/package_tests_test.sh debian/tests/*|"
  "Fresh Debian 12 and 13, and sdl2-compat|tools/check-in-debian||"
  "Assets redrawn by the art tool|tools/art/CMakeLists.txt tools/art/*.cpp tools/art/*.h|tests/art_test.sh|"
)
total_code=0 total_tests=0 total_figures=0
for row in "${rows[@]}"; do
  IFS='|' read -r promise code tests figures <<<"$row"
  counts=()
  for files in "$code" "$tests" "$figures"; do
    # shellcheck disable=SC2086 # the lists are split into files and their globs expanded
    eval "set -- $files"
    for f in "$@"; do [ -f "$f" ] || { echo "promise_lines: no file $f ($promise)" >&2; exit 1; }; done
    counts+=("$(lines "$@")")
  done
  printf '%-62s %5s + %4s + %4s\n' "$promise" "${counts[@]}"
  total_code=$((total_code + counts[0])) total_tests=$((total_tests + counts[1]))
  total_figures=$((total_figures + counts[2]))
done
printf '%-62s %5s + %4s + %4s\n' "together" "$total_code" "$total_tests" "$total_figures"
# shellcheck disable=SC2046 # the file names have no blanks
echo "the game (app/, match/): $(lines app/* match/*) lines; platform/'s C++:" \
  "$(lines $(git ls-files 'platform/*.h' 'platform/*.cpp')) lines"
