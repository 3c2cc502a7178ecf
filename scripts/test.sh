#!/usr/bin/env bash
# Installs what is missing, builds the project twice (optimised with the
# system compiler, and with clang under AddressSanitizer +
# UndefinedBehaviorSanitizer), runs every test in both builds, the
# benchmarks in their short smoke form and the fuzz targets for their bounded
# times, as many at once as there are cores. The sanitizer build is the fuzz
# build too: everything in it carries libFuzzer's coverage hooks (which cost
# the tests little), the tests link without libFuzzer, the fuzz targets with
# it, so the fuzz targets need no third build. On CI (CI=true)
# the builds carry no debug information beyond the line tables the
# sanitizers' reports name lines with (nobody reads it there, and it is a
# good part of the compile and link time), links go through gold, and the
# optimised build compiles the tests' own code at -O1, the code under test
# at -O2 as always.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}

bash scripts/install-deps.sh

# OpenGL tests need an X display; start a private Xvfb when there is none.
source scripts/xvfb.sh
kx_ensure_display
export LIBGL_ALWAYS_SOFTWARE=1

build() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

release_flags=()
asan_flags=()
if [ "${CI:-}" = true ]; then
  # gold links the many test executables in well under half bfd's time.
  release_flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
    -DKX_TEST_COMPILE_OPTIONS=-O1 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold)
  # lld for clang's links: gold warns on every sanitizer runtime symbol.
  asan_flags=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld)
fi
build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo "${release_flags[@]}"
# A sanitizer folder made with another compiler starts afresh: CMake would
# drop the options given along with the compiler change.
if [ -f build/asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' build/asan/CMakeCache.txt; then
  rm -rf build/asan
fi
build build/asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DKX_SANITIZE=ON -DKX_BUILD_FUZZ=ON -DKX_BUILD_BENCH=OFF "${asan_flags[@]}"

status=0
passed=0
failed=0
failed_steps=()
failed_tests=()
# Marks the run failed and remembers which step did it.
step_failed() { status=1; failed_steps+=("$1"); }
# The tests that use the X display take turns on it (RESOURCE_LOCK
# x_display), so one ctest runs them one after another. The tests are dealt
# into TEST_PARTS interleaved parts instead, each run by a ctest of its own
# on an X server of its own: that many display tests run at once, each still
# alone on its server. A small machine gets one part more than it has cores:
# display tests also spend time waiting on the clock.
TEST_PARTS=${TEST_PARTS:-$((JOBS < 3 ? JOBS + 1 : 4))}
[ "$TEST_PARTS" -ge 1 ] || TEST_PARTS=1
part_jobs=$(((JOBS + TEST_PARTS - 1) / TEST_PARTS))
part_displays=("$DISPLAY")
for ((i = 1; i < TEST_PARTS; i++)); do
  kx_start_xvfb
  part_displays+=("$KX_NEW_DISPLAY")
done
# Runs ctest on a build folder, part by part at once; prints each part's
# output in turn once all have ended and adds their counts to the totals.
# The parts share the folder, so each would overwrite the list of failed
# tests that `ctest --rerun-failed` reads (Testing/Temporary/
# LastTestsFailed.log): each part's list is kept as TestsFailed-partK.log
# beside it instead, and the folder's list becomes all of them together when
# any failed (as one ctest would leave it). (ctest reruns the newest file
# whose name starts with "LastTestsFailed", so the parts' names do not.)
run_ctest() { # dir
  local out i rc=0 line f t name
  local pids=()
  local lists=$1/Testing/Temporary
  mkdir -p "$lists"
  rm -f "$lists"/TestsFailed-part*.log
  out=$(mktemp -d)
  for ((i = 0; i < TEST_PARTS; i++)); do
    DISPLAY=${part_displays[i]} ctest --test-dir "$1" --output-on-failure -j "$part_jobs" \
      -I "$((i + 1)),,$TEST_PARTS" >"$out/$i.log" 2>&1 &
    pids+=($!)
  done
  for ((i = 0; i < TEST_PARTS; i++)); do
    wait "${pids[i]}" || rc=1
    echo "== ctest $1, part $((i + 1)) of $TEST_PARTS"
    cat "$out/$i.log"
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$out/$i.log" | tail -1)
    if [ -n "$line" ]; then
      f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
      t=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/')
      failed=$((failed + f))
      passed=$((passed + t - f))
    else
      rc=1
    fi
    # ctest names the failed tests as "  N - NAME (why)" after its summary;
    # its own list holds them as "N:NAME".
    sed -n '/^The following tests FAILED:$/,/^[^[:space:]]/s/^[[:space:]]*\([0-9][0-9]*\) - \([^ ]*\) (.*/\1:\2/p' \
      "$out/$i.log" >"$lists/TestsFailed-part$((i + 1)).log"
  done
  sort -t: -k1,1n "$lists"/TestsFailed-part*.log >"$out/failed"
  if [ -s "$out/failed" ]; then
    cp "$out/failed" "$lists/LastTestsFailed.log"
    while IFS=: read -r _ name; do failed_tests+=("$1: $name"); done <"$out/failed"
  fi
  rm -rf "$out"
  return "$rc"
}

run_ctest build/release || step_failed "ctest build/release"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  run_ctest build/asan || step_failed "ctest build/asan"

# The closing steps, $JOBS at once (each takes about one core): each fuzz
# script (its target built above in the sanitizer build, run for a bounded
# time), a contact sheet of the sample demo's frames to look at, and each
# benchmark in its short smoke form (built above). The longest start first;
# each step's output follows in this order once all have ended.
step_names=()
step_cmds=()
add_step() { step_names+=("$1"); step_cmds+=("$2"); }
for f in scripts/fuzz.d/*.sh; do
  [ -e "$f" ] && add_step "$f" "KX_FUZZ_DIR=build/asan KX_FUZZ_BUILT=1 bash $f"
done
if [ -x build/release/tools/kxsnap/kxsnap ]; then
  add_step kxsnap "mkdir -p build/release/demo/frames && build/release/tools/kxsnap/kxsnap \
    --sheet build/release/demo/sheet.png build/release/demo/demo.kxc build/release/demo/frames $(seq 0.75 2 49.75 | tr '\n' ' ')"
fi
if [ -d build/release/bench ]; then
  for b in $(find build/release/bench -maxdepth 2 -type f -executable -name 'bench_*' | sort); do
    add_step "$(basename "$b") --smoke" "$b --smoke"
  done
fi
steps_out=$(mktemp -d)
step_pids=()
steps_running() {
  local n=0 p
  for p in "${step_pids[@]}"; do kill -0 "$p" 2>/dev/null && n=$((n + 1)); done
  echo "$n"
}
for i in "${!step_cmds[@]}"; do
  while [ "$(steps_running)" -ge "$JOBS" ]; do sleep 0.5; done
  (
    rc=0
    bash -c "${step_cmds[i]}" >"$steps_out/$i.out" 2>&1 || rc=$?
    echo "$rc" >"$steps_out/$i.rc"
  ) &
  step_pids+=($!)
done
for p in "${step_pids[@]}"; do wait "$p" || true; done
for i in "${!step_cmds[@]}"; do
  echo "== ${step_names[i]}"
  cat "$steps_out/$i.out"
  [ "$(cat "$steps_out/$i.rc" 2>/dev/null)" = 0 ] || step_failed "${step_names[i]}"
done
rm -rf "$steps_out"

if [ ${#failed_steps[@]} -gt 0 ]; then
  echo "failed steps: ${failed_steps[*]}"
fi
if [ ${#failed_tests[@]} -gt 0 ]; then
  echo "failed tests (ctest --test-dir DIR --rerun-failed runs a folder's again):"
  printf '  %s\n' "${failed_tests[@]}"
fi
echo "tests: $passed passed, $failed failed"
exit $status
