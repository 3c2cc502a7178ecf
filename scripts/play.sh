#!/usr/bin/env bash
# Installs what is missing, builds the player and the sample demo, and plays
# it: fullscreen on the current display, or under a private Xvfb when there is
# no display. Ends with the player's exit status.
# Sourced, it only defines kx_play (the tests play containers of their own).

source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"

# kx_play DIR PLAYER: runs PLAYER in DIR (where it finds "demo.kxc" or
# "demo.kxz") on the current display, or under a private Xvfb when none
# answers, and returns the player's status. The player's error box waits
# for an OK; on the private server nobody can see it, so the script presses
# Return in it with xdotool as soon as it is there, and an error ends the
# run at once with its one line on stderr. Without xdotool the box could not
# be answered: the script says so on one line and returns 1 without playing.
kx_play() {
  local dir=$1 player=$2 display=${DISPLAY:-} private=false pid status=0 box
  # Decided once: the server the player is started on is the one decided on.
  if [ -z "$display" ] || ! DISPLAY=$display xdpyinfo >/dev/null 2>&1; then
    private=true
    if ! command -v xdotool >/dev/null 2>&1; then
      echo "No display answers and xdotool is not on PATH: the player's error box on a private Xvfb could not be answered, so the player is not started." >&2
      return 1
    fi
    echo "No display: playing under a private Xvfb (nothing is shown)."
    kx_start_xvfb || return 1
    display=$KX_NEW_DISPLAY
  fi
  (cd "$dir" && DISPLAY=$display exec "$player") &
  pid=$!
  while $private && kill -0 "$pid" 2>/dev/null; do
    # The box is the player's window titled with the error's caption.
    for box in $(DISPLAY=$display xdotool search --all --pid "$pid" --name '^(std::|FATAL)' 2>/dev/null); do
      DISPLAY=$display xdotool key --window "$box" Return 2>/dev/null || true
    done
    sleep 0.2
  done
  wait "$pid" || status=$?
  echo "player ended with status $status"
  return "$status"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  cd "$(dirname "$0")/.."
  bash scripts/install-deps.sh
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/release -j "$(nproc)" --target player sample_demo
  status=0
  kx_play build/release/demo "$PWD/build/release/src/Player/player" || status=$?
  exit "$status"
fi
