#!/usr/bin/env bash
# The play script without a display, on a container the player refuses: it
# plays under a private Xvfb, where the player's error box would wait for an
# OK nobody can give. The script must end with the player's status 1 and its
# one line on stderr; one still running at the bound left the box waiting.
# With xdotool, which answers the box, hidden from PATH, it must end at once
# with status 1 and one line naming xdotool, without starting the player.
#   play_headless.sh PLAYER
set -uo pipefail
cd "$(dirname "$0")/../.."
player=$1
work=$(mktemp -d "${TEST_TMPDIR:-/tmp}/play-headless.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

printf 'not a container' >"$work/demo.kxc"

# PATH without xdotool: each folder of it that holds xdotool stands in as a
# folder of links to everything else there.
hidden=""
IFS=: read -ra folders <<<"$PATH"
for i in "${!folders[@]}"; do
  f=${folders[i]}
  if [ -e "$f/xdotool" ]; then
    mkdir "$work/path$i"
    find "$f" -mindepth 1 -maxdepth 1 ! -name xdotool -exec ln -s -t "$work/path$i" {} +
    f=$work/path$i
  fi
  hidden+=${hidden:+:}$f
done
PATH=$hidden command -v xdotool >/dev/null && fail "xdotool is still on the PATH meant to hide it"

# play PATH: the sourced script's kx_play under that PATH, without a display,
# bounded in time; its outputs in $work/out and $work/err.
play() {
  env -u DISPLAY timeout 60 bash -c 'PATH=$3; source scripts/play.sh; kx_play "$1" "$2"' play "$work" "$player" "$1" \
    >"$work/out" 2>"$work/err"
  status=$?
  echo "stdout:"; cat "$work/out"
  echo "stderr:"; cat "$work/err"
  [ "$status" -ne 124 ] || fail "still running after 60 s: the error box was left waiting"
  [ "$status" -eq 1 ] || fail "status $status, not 1"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "stderr holds $(wc -l <"$work/err") lines, not one"
}

echo "== with xdotool"
play "$PATH"
grep -q '^std::runtime_error: ' "$work/err" || fail "stderr is not the player's line"
grep -qx 'player ended with status 1' "$work/out" || fail "the script did not tell the status"

echo "== xdotool hidden from PATH"
play "$hidden"
grep -q 'xdotool is not on PATH' "$work/err" || fail "stderr does not name xdotool as missing"
[ ! -s "$work/out" ] || fail "the script said more than its one line: the player was started"
echo "ok"
