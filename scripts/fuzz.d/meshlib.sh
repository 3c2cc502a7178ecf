#!/usr/bin/env bash
# Runs the mesh-graph fuzz target for 30 seconds from the committed seed
# corpus; fails on any finding.
FUZZ_TARGETS="fuzz_meshlib"
source "$(dirname "$0")/../fuzz-lib.sh"
fuzz_build
fuzz_work
cp fuzz/meshlib/corpus/* "$WORK"/
fuzz_run fuzz_meshlib fuzz/meshlib/fuzz_meshlib 30 "$WORK"
