#!/usr/bin/env bash
# Builds the scene library fuzz target with clang in its own build folder,
# writes its seeds with the project's writers and runs it for 60 seconds;
# fails on any finding. Scene trees hold themselves by design (counted
# cycles), so leaks are not reported.
set -euo pipefail
cd "$(dirname "$0")/../.."
DIR=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKX_BUILD_FUZZ=ON -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF >/dev/null
cmake --build "$DIR" -j "${JOBS:-$(nproc)}" --target fuzz_scene_library write_scene_seeds
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK"/corpus
# The writer keeps its built trees (counted cycles) until it exits.
ASAN_OPTIONS=detect_leaks=0 "$DIR"/fuzz/scene_library/write_scene_seeds "$WORK"/corpus
# libFuzzer exits non-zero on a crash, timeout or out-of-memory.
ASAN_OPTIONS=detect_leaks=0 "$DIR"/fuzz/scene_library/fuzz_scene_library -max_total_time=60 -timeout=20 -rss_limit_mb=2048 \
  -detect_leaks=0 -artifact_prefix="$WORK"/ "$WORK"/corpus || {
  echo "fuzz_scene_library found a problem; reproducer in:" "$WORK"/crash-* "$WORK"/timeout-* "$WORK"/oom-* 2>/dev/null
  for f in "$WORK"/crash-* "$WORK"/timeout-* "$WORK"/oom-*; do
    [ -e "$f" ] && { mkdir -p build/fuzz-findings; cp "$f" build/fuzz-findings/; }
  done
  exit 1
}
