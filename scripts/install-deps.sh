#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the sample demo need.
# Safe to run again when everything is already there.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev lld
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libfreetype-dev fonts-dejavu-core
  libx11-dev libxrandr-dev libgl1-mesa-dev libglu1-mesa-dev libglew-dev
  libgl1-mesa-dri mesa-utils
  libmpg123-dev libvorbis-dev libasound2-dev libfftw3-dev libmp3lame-dev
  xvfb xauth x11-utils xdotool
  libcgal-dev
  libassimp-dev
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
