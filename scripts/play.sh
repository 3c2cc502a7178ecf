#!/usr/bin/env bash
# Installs what is missing, builds the player and the sample demo, and plays
# it: fullscreen on the current display, or under a private Xvfb when there is
# no display. Ends with the player's exit status.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target player sample_demo

source scripts/xvfb.sh
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  echo "No display: playing under a private Xvfb (nothing is shown)."
fi
kx_ensure_display

cd build/release/demo
set +e
../src/Player/player
status=$?
set -e
echo "player ended with status $status"
exit $status
