#!/usr/bin/env bash
# The shared part of the fuzz scripts (scripts/fuzz.d/NAME.sh source it).
# Every fuzz target is built with clang in one build folder, build/fuzz (or
# the folder KX_FUZZ_DIR names: scripts/test.sh points it at its sanitizer
# build, which builds the fuzz targets too). A script names what it needs on one line of its own, FUZZ_TARGETS="...", so
# that `bash scripts/fuzz-lib.sh build-all` can build every script's targets
# with one build call; with KX_FUZZ_BUILT=1 in the environment the scripts
# then skip their own build. Run alone, a script builds its own targets.
#
#   fuzz_build                    configures build/fuzz, builds $FUZZ_TARGETS
#   fuzz_work                     makes the scratch folder $WORK (removed at exit)
#   fuzz_run TARGET PATH SECONDS CORPUS [libFuzzer options...]
#                                 runs build/fuzz/PATH on CORPUS for SECONDS;
#                                 a finding is copied to build/fuzz-findings and
#                                 fails the script. FUZZ_LEAKS=0 turns leak
#                                 reports off (trees that hold themselves).
set -euo pipefail
KX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
FUZZ_DIR=${KX_FUZZ_DIR:-build/fuzz}
cd "$KX_ROOT"

fuzz_configure() {
  CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKX_BUILD_FUZZ=ON -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF >/dev/null
}

fuzz_build() {
  [ "${KX_FUZZ_BUILT:-0}" = 1 ] && return 0
  fuzz_configure
  # shellcheck disable=SC2086 # a list of target names
  cmake --build "$FUZZ_DIR" -j "${JOBS:-$(nproc)}" --target $FUZZ_TARGETS
}

fuzz_work() {
  WORK=$(mktemp -d)
  trap 'rm -rf "$WORK"' EXIT
}

fuzz_run() {
  local target=$1 path=$2 seconds=$3 corpus=$4
  shift 4
  local kinds=(crash leak timeout oom)
  local env=()
  if [ "${FUZZ_LEAKS:-1}" = 0 ]; then
    kinds=(crash timeout oom)
    env=(ASAN_OPTIONS=detect_leaks=0)
  fi
  # libFuzzer exits non-zero on a crash, leak, timeout or out-of-memory.
  env "${env[@]}" "$FUZZ_DIR/$path" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 "$@" \
    -artifact_prefix="$WORK"/ "$corpus" && return 0
  local found=()
  for k in "${kinds[@]}"; do
    for f in "$WORK/$k"-*; do [ -e "$f" ] && found+=("$f"); done
  done
  echo "$target found a problem; reproducer in:" "${found[@]}"
  if [ ${#found[@]} -gt 0 ]; then
    mkdir -p build/fuzz-findings
    cp "${found[@]}" build/fuzz-findings/
  fi
  return 1
}

# Every target that the scripts under scripts/fuzz.d name.
fuzz_all_targets() {
  sed -n 's/^FUZZ_TARGETS="\(.*\)"$/\1/p' "$KX_ROOT"/scripts/fuzz.d/*.sh | tr '\n' ' '
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case "${1:-}" in
    build-all)
      KX_FUZZ_BUILT=0
      FUZZ_TARGETS=$(fuzz_all_targets)
      [ -n "${FUZZ_TARGETS// /}" ] || { echo "no fuzz targets named under scripts/fuzz.d"; exit 1; }
      fuzz_build
      ;;
    *)
      echo "usage: bash scripts/fuzz-lib.sh build-all" >&2
      exit 2
      ;;
  esac
fi
