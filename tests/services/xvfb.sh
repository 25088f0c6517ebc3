# An X server (1920x1080, 24 bits) with a small window manager, for capture and window tests.
# The server picks a free display number itself, so several test runs can share a machine.
OV_SERVICES+=(xvfb)
start_xvfb() {
  local fd_file="$OV_RUN_DIR/xvfb.display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp +extension RANDR \
    3>"$fd_file" >"$OV_RUN_DIR/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local _
  for _ in $(seq 1 100); do
    [ -s "$fd_file" ] && break
    sleep 0.05
  done
  if [ ! -s "$fd_file" ]; then
    echo "xvfb: the X server did not start (see $OV_RUN_DIR/xvfb.log)" >&2
    return 1
  fi
  export DISPLAY=":$(tr -d '[:space:]' <"$fd_file")"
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
