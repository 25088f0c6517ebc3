# The X session of the tests: an X server (1920x1080, 24 bits), a small window manager, a
# compositing manager (see-through windows: the status item's panel, the overlays) and a system
# tray along the top edge (the status item's icon). The server picks a free display number
# itself, so several test runs can share a machine. The tray and the compositor start with the
# server, as they need it.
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
  # On a loaded machine the server may answer late: the window manager starts once it answers
  # (up to 30 s), and again when it gave up on the display before naming itself.
  for _ in $(seq 1 300); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  local attempt
  for attempt in 1 2 3; do
    openbox >>"$OV_RUN_DIR/openbox.log" 2>&1 &
    OPENBOX_PID=$!
    # The window manager is up once it names itself on the root window.
    for _ in $(seq 1 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break 2
      kill -0 "$OPENBOX_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$OPENBOX_PID" 2>/dev/null && break
    echo "xvfb: the window manager ended before it started (attempt $attempt)" >&2
  done
  XCOMPMGR_PID=""
  TRAYER_PID=""
  # Tests that look at the desktop without a compositor stop it and start a new one; the id of
  # the one running is kept in this file (tests/support/Compositor.h).
  export OV_TEST_COMPOSITOR_PIDFILE="$OV_RUN_DIR/xcompmgr.pid"
  if command -v xcompmgr >/dev/null 2>&1; then
    xcompmgr >"$OV_RUN_DIR/xcompmgr.log" 2>&1 &
    XCOMPMGR_PID=$!
    echo "$XCOMPMGR_PID" >"$OV_TEST_COMPOSITOR_PIDFILE"
  fi
  if command -v trayer >/dev/null 2>&1; then
    trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
      --SetPartialStrut true --transparent false --tint 0x303030 --expand true \
      >"$OV_RUN_DIR/trayer.log" 2>&1 &
    TRAYER_PID=$!
    export OV_TEST_TRAY=trayer
  fi
}
stop_xvfb() {
  # The compositor a test started last, if it replaced the first one.
  local compositor
  compositor="$(cat "${OV_TEST_COMPOSITOR_PIDFILE:-/dev/null}" 2>/dev/null || true)"
  [ -n "$compositor" ] && [ "$compositor" != "${XCOMPMGR_PID:-}" ] && kill "$compositor" 2>/dev/null || true
  kill ${TRAYER_PID:-} ${XCOMPMGR_PID:-} "${OPENBOX_PID:-}" "${XVFB_PID:-}" 2>/dev/null || true
  wait ${TRAYER_PID:-} ${XCOMPMGR_PID:-} "${OPENBOX_PID:-}" "${XVFB_PID:-}" 2>/dev/null || true
}
