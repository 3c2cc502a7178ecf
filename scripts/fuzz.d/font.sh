#!/usr/bin/env bash
# Builds the font fuzz target with clang in its own build folder and runs
# it for 45 seconds from the committed BDF seed and Debian's DejaVu faces
# (fonts-dejavu-core, where configure found them); fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/../.."
DIR=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKX_BUILD_FUZZ=ON -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF >/dev/null
cmake --build "$DIR" -j "${JOBS:-$(nproc)}" --target fuzz_font
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp fuzz/font/corpus/* "$WORK"/
FONT=$(sed -n 's/^KX_DEMO_FONT:FILEPATH=//p' "$DIR"/CMakeCache.txt)
cp "$FONT" "$(dirname "$FONT")"/DejaVuSans.ttf "$WORK"/
# libFuzzer exits non-zero on a crash, leak, timeout or out-of-memory.
"$DIR"/fuzz/font/fuzz_font -max_total_time=45 -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$WORK"/ "$WORK" || {
  echo "fuzz_font found a problem; reproducer in:" "$WORK"/crash-* "$WORK"/leak-* "$WORK"/timeout-* "$WORK"/oom-* 2>/dev/null
  for f in "$WORK"/crash-* "$WORK"/leak-* "$WORK"/timeout-* "$WORK"/oom-*; do
    [ -e "$f" ] && { mkdir -p build/fuzz-findings; cp "$f" build/fuzz-findings/; }
  done
  exit 1
}
