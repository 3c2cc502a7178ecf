# Sourced by the scripts: private Xvfb servers, stopped when the calling
# script exits.
#   kx_ensure_display   when no X display answers, starts one and exports DISPLAY
#   kx_start_xvfb       starts one more; KX_NEW_DISPLAY names it
# Each server picks its display number itself (-displayfd): it claims a free
# one by binding its sockets (the system lets only one server bind a name; it
# makes no lock file then), and writes the number once it accepts
# connections, so servers started at the same moment never share a number.

# The servers this shell started, and a folder of its own for their outputs.
KX_XVFB_PIDS=()
KX_XVFB_DIR=""
KX_XVFB_SHELL=""
kx_stop_xvfb() {
  local p
  for p in "${KX_XVFB_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "$KX_XVFB_DIR" ]; then rm -rf "$KX_XVFB_DIR"; fi
}
kx_start_xvfb() {
  local pid n="" until=$((SECONDS + 60))
  # A subshell keeps its servers apart from those of the shell it came from.
  if [ "$KX_XVFB_SHELL" != "$BASHPID" ]; then
    KX_XVFB_PIDS=()
    KX_XVFB_DIR=$(mktemp -d "${TMPDIR:-/tmp}/kx-xvfb.XXXXXX") || return 1
    KX_XVFB_SHELL=$BASHPID
    trap kx_stop_xvfb EXIT
  fi
  local number=$KX_XVFB_DIR/${#KX_XVFB_PIDS[@]}.display log=$KX_XVFB_DIR/${#KX_XVFB_PIDS[@]}.log
  : >"$number" || return 1
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" </dev/null >"$log" 2>&1 &
  pid=$!
  KX_XVFB_PIDS+=("$pid")
  # Up to 60 s: a loaded machine can be slow to start one.
  while [ "$SECONDS" -lt "$until" ]; do
    # The number and its newline, once the server listens (never a part of it).
    if [ -z "$n" ]; then IFS= read -r n <"$number" && [[ $n =~ ^[0-9]+$ ]] || n=""; fi
    if [ -n "$n" ] && DISPLAY=:$n xdpyinfo >/dev/null 2>&1 && kill -0 "$pid" 2>/dev/null; then
      KX_NEW_DISPLAY=:$n
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  echo "Xvfb did not start${n:+ on :$n}; its output:" >&2
  sed 's/^/  /' "$log" >&2
  return 1
}
kx_ensure_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  kx_start_xvfb || return 1
  export DISPLAY=$KX_NEW_DISPLAY
}
