#!/usr/bin/env bash
# Installs what is missing, builds the player and the sample demo, and plays
# it: fullscreen on the current display, or under a private Xvfb when there is
# no display. Ends with the player's exit status.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target player sample_demo

XVFB_PID=""
cleanup() { [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  DISP=""
  for n in $(seq 90 120); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { DISP=":$n"; break; }
  done
  echo "No display: playing under Xvfb on $DISP (nothing is shown)."
  Xvfb "$DISP" -screen 0 1280x1024x24 -nolisten tcp >/tmp/kx-xvfb-play.log 2>&1 &
  XVFB_PID=$!
  export DISPLAY=$DISP
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

cd build/release/demo
set +e
../src/Player/player
status=$?
set -e
echo "player ended with status $status"
exit $status
