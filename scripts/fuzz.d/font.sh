#!/usr/bin/env bash
# Runs the font fuzz target for 30 seconds from the committed BDF seed and
# Debian's DejaVu faces (fonts-dejavu-core, where configure found them);
# fails on any finding.
FUZZ_TARGETS="fuzz_font"
source "$(dirname "$0")/../fuzz-lib.sh"
fuzz_build
fuzz_work
cp fuzz/font/corpus/* "$WORK"/
FONT=$(sed -n 's/^KX_DEMO_FONT:FILEPATH=//p' "$FUZZ_DIR"/CMakeCache.txt)
cp "$FONT" "$(dirname "$FONT")"/DejaVuSans.ttf "$WORK"/
fuzz_run fuzz_font fuzz/font/fuzz_font 30 "$WORK"
