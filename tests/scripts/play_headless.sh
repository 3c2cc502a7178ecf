#!/usr/bin/env bash
# The play script without a display, on a container the player refuses: it
# plays under a private Xvfb, where the player's error box would wait for an
# OK nobody can give. The script must end with the player's status 1 and its
# one line on stderr; one still running at the bound left the box waiting.
#   play_headless.sh PLAYER
set -uo pipefail
cd "$(dirname "$0")/../.."
player=$1
work=$(mktemp -d "${TEST_TMPDIR:-/tmp}/play-headless.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

printf 'not a container' >"$work/demo.kxc"
env -u DISPLAY timeout 60 bash -c 'source scripts/play.sh; kx_play "$1" "$2"' play "$work" "$player" \
  >"$work/out" 2>"$work/err"
status=$?
echo "stdout:"; cat "$work/out"
echo "stderr:"; cat "$work/err"
[ "$status" -ne 124 ] || fail "still running after 60 s: the error box was left waiting"
[ "$status" -eq 1 ] || fail "status $status, not the player's 1"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "stderr holds $(wc -l <"$work/err") lines, not the player's one"
grep -q '^std::runtime_error: ' "$work/err" || fail "stderr is not the player's line"
grep -qx 'player ended with status 1' "$work/out" || fail "the script did not tell the status"
echo "ok"
