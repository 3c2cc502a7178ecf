#!/usr/bin/env bash
# Writes the scene library fuzz target's seeds with the project's writers and
# runs it for 30 seconds; fails on any finding. Scene trees hold themselves by
# design (counted cycles), so leaks are not reported.
FUZZ_TARGETS="fuzz_scene_library write_scene_seeds"
source "$(dirname "$0")/../fuzz-lib.sh"
fuzz_build
fuzz_work
mkdir "$WORK"/corpus
# The writer keeps its built trees (counted cycles) until it exits.
ASAN_OPTIONS=detect_leaks=0 "$FUZZ_DIR"/fuzz/scene_library/write_scene_seeds "$WORK"/corpus
FUZZ_LEAKS=0 fuzz_run fuzz_scene_library fuzz/scene_library/fuzz_scene_library 30 "$WORK"/corpus -detect_leaks=0
