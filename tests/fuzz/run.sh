#!/usr/bin/env bash
# Builds the libFuzzer target for the title picture (header check, decode, blit) with
# Clang, replays every saved regression file, then fuzzes for the given seconds (default
# 600). The fuzzing runs in libFuzzer's fork mode with crashes, hangs and out-of-memory
# cases recorded and skipped, so one known fault does not end the search. The log, the
# grown corpus and every finding stay in the build folder. Exit status 1 when a
# regression file fails or the run found anything.
#   tests/fuzz/run.sh [seconds]        build folder: $ZEMBROW_FUZZ_BUILD or build-fuzz
set -euo pipefail
seconds=${1:-600}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZEMBROW_FUZZ_BUILD:-$root/build-fuzz}

# tests/fuzz is a CMake project of its own as well as a subdirectory of the game, so it
# configures here without the game's build.
CC=clang CXX=clang++ cmake -S "$root/tests/fuzz" -B "$build" -DZEMBROW_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
fuzzer=$build/zembrow_title_fuzz

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=0

echo "== regression files"
shopt -s nullglob
for f in "$root"/tests/fuzz/regressions/*; do
  if timeout 60 "$fuzzer" -timeout=10 -rss_limit_mb=2048 "$f" >"$build/replay.log" 2>&1; then
    echo "  pass  $(basename "$f")"
  else
    echo "  FAIL  $(basename "$f"): $(grep -m1 -E 'ERROR|SUMMARY|timeout' "$build/replay.log" || echo "exit status $?")"
    failed=1
  fi
done
shopt -u nullglob

work=$build/corpus-work
artifacts=$build/artifacts
rm -rf "$artifacts"
mkdir -p "$work" "$artifacts"
log=$build/fuzz.log
echo "== fuzzing for ${seconds}s (log: $log)"
# libFuzzer stops itself after max_total_time; the outer timeout only catches a fuzzer
# that hangs itself.
status=0
timeout $((seconds + 300)) "$fuzzer" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 \
  -ignore_ooms=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=16384 -artifact_prefix="$artifacts/" "$work" "$root/tests/fuzz/corpus" \
  >"$log" 2>&1 || status=$?

# The last progress line: executions, coverage (cov: edges and counters, ft: features),
# corpus size, and the count of out-of-memory cases, hangs and crashes.
grep -E '^#[0-9]+: cov:' "$log" | tail -1 | sed 's/^/  /' || true
echo "  corpus after the run: $(find "$work" -type f | wc -l) files"
found=$(find "$artifacts" -type f | wc -l)
echo "  crash, leak, hang and out-of-memory files: $found"
for f in "$artifacts"/*; do
  [ -e "$f" ] || continue
  echo "    $f ($(stat -c %s "$f") bytes)"
done
if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
  grep -E '^SUMMARY' "$log" | sort | uniq -c | sed 's/^/  /' || true
  echo "fuzz: the run found faults (libFuzzer exit status $status); see $log"
  failed=1
fi
if [ "$failed" -eq 0 ]; then
  echo "fuzz: no findings"
else
  echo "fuzz: FAILED (a regression file fails or the run found faults)"
fi
exit "$failed"
