#!/usr/bin/env bash
# Builds the GLSL program-text fuzz target with clang in its own build folder
# (every library instrumented for coverage) and runs it for 45 seconds from
# the sample's four programs and the committed named forms; fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/../.."
DIR=build/fuzz-glsl
CC=clang CXX=clang++ cmake -S . -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DKX_BUILD_FUZZ=ON -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF >/dev/null
cmake --build "$DIR" -j "${JOBS:-$(nproc)}" --target fuzz_glsl
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp tools/mkdemo/glsl/*.glsl fuzz/glsl/corpus/* "$WORK"/
# libFuzzer exits non-zero on a crash, leak, timeout or out-of-memory.
"$DIR"/fuzz/glsl/fuzz_glsl -max_total_time=45 -timeout=20 -rss_limit_mb=2048 -max_len=4096 \
  -artifact_prefix="$WORK"/ "$WORK" || {
  echo "fuzz_glsl found a problem; reproducer in:" "$WORK"/crash-* "$WORK"/leak-* "$WORK"/timeout-* "$WORK"/oom-* 2>/dev/null
  for f in "$WORK"/crash-* "$WORK"/leak-* "$WORK"/timeout-* "$WORK"/oom-*; do
    [ -e "$f" ] && { mkdir -p build/fuzz-findings; cp "$f" build/fuzz-findings/; }
  done
  exit 1
}
