#!/usr/bin/env bash
# Runs the GLSL program-text fuzz target (every library instrumented for
# coverage, as the fuzz build does) for 30 seconds from the sample's four
# programs and the committed named forms; fails on any finding.
FUZZ_TARGETS="fuzz_glsl"
source "$(dirname "$0")/../fuzz-lib.sh"
fuzz_build
fuzz_work
cp tools/mkdemo/glsl/*.glsl fuzz/glsl/corpus/* "$WORK"/
fuzz_run fuzz_glsl fuzz/glsl/fuzz_glsl 30 "$WORK" -max_len=4096
