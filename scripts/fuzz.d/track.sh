#!/usr/bin/env bash
# Builds the track fuzz target with clang in its own build folder and runs it
# for 45 seconds from seeds that mkdemo writes now (the sample's track and one
# small track per effect kind); fails on any finding. The loaded trees keep
# their counted parent links (by design), so leaks are not findings here.
set -euo pipefail
cd "$(dirname "$0")/../.."
DIR=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKX_BUILD_FUZZ=ON -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF >/dev/null
cmake --build "$DIR" -j "${JOBS:-$(nproc)}" --target fuzz_track mkdemo
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/corpus"
# The fuzz build instruments mkdemo too; its tree lives until it exits.
ASAN_OPTIONS=detect_leaks=0 "$DIR"/tools/mkdemo/mkdemo "$WORK/corpus" --fuzz-seeds
# libFuzzer exits non-zero on a crash, timeout or out-of-memory.
ASAN_OPTIONS=detect_leaks=0 "$DIR"/fuzz/track/fuzz_track -max_total_time=45 -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$WORK"/ "$WORK/corpus" || {
  echo "fuzz_track found a problem; reproducer in:" "$WORK"/crash-* "$WORK"/timeout-* "$WORK"/oom-* 2>/dev/null
  for f in "$WORK"/crash-* "$WORK"/timeout-* "$WORK"/oom-*; do
    [ -e "$f" ] && { mkdir -p build/fuzz-findings; cp "$f" build/fuzz-findings/; }
  done
  exit 1
}
