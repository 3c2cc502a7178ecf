# Sourced by the scripts: private Xvfb servers, stopped when the calling
# script exits.
#   kx_ensure_display   when no X display answers, starts one and exports DISPLAY
#   kx_start_xvfb       starts one more; KX_NEW_DISPLAY names it
KX_XVFB_PIDS=()
kx_stop_xvfb() {
  local p
  for p in "${KX_XVFB_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
}
kx_start_xvfb() {
  local disp n pid attempt
  for attempt in 1 2 3; do
    disp=""
    for n in $(seq 90 140); do
      [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { disp=":$n"; break; }
    done
    [ -n "$disp" ] || break
    Xvfb "$disp" -screen 0 1280x1024x24 -nolisten tcp >"/tmp/kx-xvfb-${disp#:}.log" 2>&1 &
    pid=$!
    KX_XVFB_PIDS+=("$pid")
    trap kx_stop_xvfb EXIT
    for _ in $(seq 1 50); do
      if DISPLAY=$disp xdpyinfo >/dev/null 2>&1; then
        KX_NEW_DISPLAY=$disp
        return 0
      fi
      # Another server took the number first: try the next free one.
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
  done
  echo "Xvfb did not start${disp:+ on $disp}" >&2
  return 1
}
kx_ensure_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  kx_start_xvfb || return 1
  export DISPLAY=$KX_NEW_DISPLAY
}
