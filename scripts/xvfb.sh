# Sourced by the scripts: when no X display answers, starts a private Xvfb,
# exports DISPLAY and stops the server when the calling script exits.
KX_XVFB_PID=""
kx_stop_xvfb() { [ -n "$KX_XVFB_PID" ] && kill "$KX_XVFB_PID" 2>/dev/null || true; }
kx_ensure_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  local disp="" n
  for n in $(seq 90 120); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { disp=":$n"; break; }
  done
  Xvfb "$disp" -screen 0 1280x1024x24 -nolisten tcp >"/tmp/kx-xvfb-${disp#:}.log" 2>&1 &
  KX_XVFB_PID=$!
  trap kx_stop_xvfb EXIT
  export DISPLAY=$disp
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "Xvfb did not start on $disp" >&2
  return 1
}
