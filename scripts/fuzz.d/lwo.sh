#!/usr/bin/env bash
# Runs the LWO2 reader's fuzz target for 30 seconds from seeds written by the
# project's LWO2 writer; fails on any finding.
FUZZ_TARGETS="fuzz_lwo lwo_seeds"
source "$(dirname "$0")/../fuzz-lib.sh"
fuzz_build
fuzz_work
"$FUZZ_DIR"/tools/lwo_writer/lwo_seeds "$WORK"
fuzz_run fuzz_lwo fuzz/lwo/fuzz_lwo 30 "$WORK"
