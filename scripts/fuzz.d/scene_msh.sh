#!/usr/bin/env bash
# Runs the ".msh" loader fuzz target for 30 seconds from seeds the ".msh"
# writer makes; fails on any finding.
FUZZ_TARGETS="fuzz_scene_msh fuzz_scene_msh_seeds"
source "$(dirname "$0")/../fuzz-lib.sh"
fuzz_build
fuzz_work
"$FUZZ_DIR"/fuzz/scene_msh/fuzz_scene_msh_seeds "$WORK"
fuzz_run fuzz_scene_msh fuzz/scene_msh/fuzz_scene_msh 30 "$WORK"
