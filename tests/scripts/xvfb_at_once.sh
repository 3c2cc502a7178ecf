#!/usr/bin/env bash
# Shells that start a private X server at the same moment (kx_start_xvfb of
# scripts/xvfb.sh) each get a live server of their own on a display of its
# own, and each server ends when the shell that started it exits.
#   xvfb_at_once.sh [SHELLS]   (that many at once; 2 when not given)
set -euo pipefail
cd "$(dirname "$0")/../.."
shells=${1:-2}
work=$(mktemp -d "${TEST_TMPDIR:-/tmp}/xvfb-at-once.XXXXXX")
starters=()
finish() {
  touch "$work/done"
  wait "${starters[@]}" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Each shell waits for the word go, starts its server, writes "DISPLAY PID"
# and keeps its server until the checks are done.
for ((k = 0; k < shells; k++)); do
  bash -c '
    set -euo pipefail
    source scripts/xvfb.sh
    while [ ! -e "$1/go" ]; do sleep 0.01; done
    kx_start_xvfb
    echo "$KX_NEW_DISPLAY ${KX_XVFB_PIDS[-1]}" >"$1/$2.tmp"
    mv "$1/$2.tmp" "$1/$2"
    while [ ! -e "$1/done" ]; do sleep 0.05; done
  ' starter "$work" "$k" </dev/null &
  starters+=($!)
done
touch "$work/go"

# Whether process $1 listens on a socket of display $2.
serves() {
  local inode fd
  for inode in $(awk -v a="@/tmp/.X11-unix/X${2#:}" -v f="/tmp/.X11-unix/X${2#:}" \
    '$6 == "01" && ($8 == a || $8 == f) { print $7 }' /proc/net/unix); do
    for fd in /proc/"$1"/fd/*; do
      [ "$(readlink "$fd" 2>/dev/null)" != "socket:[$inode]" ] || return 0
    done
  done
  return 1
}

displays=()
pids=()
for ((k = 0; k < shells; k++)); do
  until [ -e "$work/$k" ]; do
    kill -0 "${starters[k]}" 2>/dev/null || fail "shell $k could not start a server"
    sleep 0.05
  done
  read -r d p <"$work/$k"
  displays+=("$d")
  pids+=("$p")
done
echo "displays: ${displays[*]}"
[ "$(printf '%s\n' "${displays[@]}" | sort -u | wc -l)" -eq "$shells" ] || fail "shared displays: ${displays[*]}"
for ((k = 0; k < shells; k++)); do
  d=${displays[k]}
  DISPLAY=$d xdpyinfo >/dev/null 2>&1 || fail "$d does not answer"
  serves "${pids[k]}" "$d" || fail "$d is not served by shell $k's own server (pid ${pids[k]})"
done

# Each shell's exit stops its server.
touch "$work/done"
wait "${starters[@]}" || fail "a shell ended with a failure"
for ((k = 0; k < shells; k++)); do
  for ((t = 0; t < 200; t++)); do
    serves "${pids[k]}" "${displays[k]}" || break
    sleep 0.05
  done
  ! serves "${pids[k]}" "${displays[k]}" || fail "the server on ${displays[k]} outlived its shell"
done
echo "ok"
