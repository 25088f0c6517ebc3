# An X server (1920x1080, 24 bits) with a small window manager, for capture and window tests.
OV_SERVICES+=(xvfb)
start_xvfb() {
  local n
  for n in 99 98 97 96 95; do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp +extension RANDR >"$OV_RUN_DIR/xvfb.log" 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 1 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  openbox >"$OV_RUN_DIR/openbox.log" 2>&1 &
  OPENBOX_PID=$!
}
stop_xvfb() {
  kill "${OPENBOX_PID:-}" "${XVFB_PID:-}" 2>/dev/null || true
  wait "${OPENBOX_PID:-}" "${XVFB_PID:-}" 2>/dev/null || true
}
