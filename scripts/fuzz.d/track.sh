#!/usr/bin/env bash
# Runs the track fuzz target for 30 seconds from seeds that mkdemo writes now
# (the sample's track and one small track per effect kind); fails on any
# finding. The loaded trees keep their counted parent links (by design), so
# leaks are not findings here.
FUZZ_TARGETS="fuzz_track mkdemo"
source "$(dirname "$0")/../fuzz-lib.sh"
fuzz_build
fuzz_work
mkdir -p "$WORK/corpus"
# The fuzz build instruments mkdemo too; its tree lives until it exits.
ASAN_OPTIONS=detect_leaks=0 "$FUZZ_DIR"/tools/mkdemo/mkdemo "$WORK/corpus" --fuzz-seeds
# The whole sample track initialises its effects in one input: that takes
# up to about 20 s in this instrumented build, so its time limit is wider.
FUZZ_LEAKS=0 fuzz_run fuzz_track fuzz/track/fuzz_track 30 "$WORK/corpus" -timeout=60
