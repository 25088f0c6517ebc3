# The Wayland desktop of the tests: a headless sway (wlroots) with XWayland, a PipeWire session
# (PipeWire and WirePlumber) and the desktop portal (xdg-desktop-portal with its wlroots back end,
# set to cast the headless output without asking). The portal runs on the tests' own D-Bus session
# like the keyring; nothing else is exported into the environment, so the X11 tests keep their X
# server: a test of the Wayland road sets WAYLAND_DISPLAY, XDG_RUNTIME_DIR and DISPLAY from the
# OV_TEST_WAYLAND_* variables for the process it starts.
#
# sway refuses to run as root, so it runs as "nobody" in a folder of its own under /tmp (a
# checkout may lie where that user cannot reach); root's clients reach it all the same. XWayland
# lets root in once sway's own session has run xhost. Without a GPU render node the compositor
# copies frames in shared memory only; tests/services/wayland/screencopy-shm-as-dmabuf.c lets the
# portal of this Debian release start a cast all the same (see that file).
OV_SERVICES+=(wayland)
start_wayland() {
  local missing="" p
  for p in sway Xwayland pipewire wireplumber /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-wlr xhost; do
    command -v "$p" >/dev/null 2>&1 || missing+=" $p"
  done
  if [ -n "$missing" ]; then
    echo "wayland: missing$missing (scripts/install-deps.sh installs them)" >&2
    return 1
  fi
  WAYLAND_DIR="$(mktemp -d /tmp/ov-wayland.XXXXXX)"
  local dir="$WAYLAND_DIR" runtime="$WAYLAND_DIR/runtime" log="$OV_RUN_DIR/wayland"
  mkdir -p "$runtime" "$log" "$dir/config/xdg-desktop-portal-wlr"
  chmod 755 "$dir"
  chmod 700 "$runtime"
  chown nobody:nogroup "$runtime"
  cc -shared -fPIC -O2 -o "$dir/screencopy-shm-as-dmabuf.so" \
    "$root/tests/services/wayland/screencopy-shm-as-dmabuf.c"
  cat >"$dir/sway.conf" <<SWAY
output HEADLESS-1 resolution 1920x1080 position 0 0 bg #202830 solid_color
xwayland force
# Windows are placed by the tests, not tiled.
for_window [title=".*"] floating enable
for_window [class=".*"] floating enable
exec sh -c 'echo "\$DISPLAY" >$dir/xdisplay.tmp && /usr/bin/xhost +si:localuser:root >/dev/null && mv $dir/xdisplay.tmp $dir/xdisplay'
SWAY
  printf '[screencast]\nchooser_type=none\noutput_name=HEADLESS-1\nmax_fps=30\n' \
    >"$dir/config/xdg-desktop-portal-wlr/config"
  chmod -R a+rX "$dir/sway.conf" "$dir/screencopy-shm-as-dmabuf.so"
  chmod 777 "$dir" # sway writes the XWayland display's name here
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman XDG_CURRENT_DESKTOP=sway \
    LD_PRELOAD="$dir/screencopy-shm-as-dmabuf.so" \
    sway -c "$dir/sway.conf" >"$log/sway.log" 2>&1 &
  SWAY_PID=$!
  local _ socket=""
  for _ in $(seq 1 200); do
    socket="$(cd "$runtime" && ls wayland-? 2>/dev/null | head -n 1 || true)"
    [ -n "$socket" ] && [ -s "$dir/xdisplay" ] && break
    sleep 0.05
  done
  if [ -z "$socket" ] || [ ! -s "$dir/xdisplay" ]; then
    echo "wayland: sway did not start with XWayland (see $log/sway.log)" >&2
    return 1
  fi
  local env=(env XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" XDG_CURRENT_DESKTOP=sway
    XDG_CONFIG_HOME="$dir/config")
  # What the bus starts on demand (the portal's helpers; the portal itself should a call reach
  # it before it has its name) finds the compositor and PipeWire too.
  "${env[@]}" dbus-update-activation-environment XDG_RUNTIME_DIR WAYLAND_DISPLAY XDG_CURRENT_DESKTOP \
    XDG_CONFIG_HOME >/dev/null 2>&1 || true
  "${env[@]}" pipewire >"$log/pipewire.log" 2>&1 &
  PIPEWIRE_PID=$!
  for _ in $(seq 1 100); do
    [ -S "$runtime/pipewire-0" ] && break
    sleep 0.05
  done
  "${env[@]}" wireplumber >"$log/wireplumber.log" 2>&1 &
  WIREPLUMBER_PID=$!
  # The back end first, so that the portal finds it on the bus rather than activating a copy
  # without this environment.
  "${env[@]}" /usr/libexec/xdg-desktop-portal-wlr -l INFO >"$log/xdg-desktop-portal-wlr.log" 2>&1 &
  XDPW_PID=$!
  for _ in $(seq 1 100); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.impl.portal.desktop.wlr 2>/dev/null \
      | grep -q true && break
    sleep 0.05
  done
  "${env[@]}" /usr/libexec/xdg-desktop-portal >"$log/xdg-desktop-portal.log" 2>&1 &
  XDP_PID=$!
  # Waits for the portal's name without calling the portal, which would have the bus start a
  # second one.
  for _ in $(seq 1 200); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.portal.Desktop 2>/dev/null \
      | grep -q true && break
    sleep 0.05
  done
  export OV_TEST_WAYLAND_DISPLAY="$socket" OV_TEST_WAYLAND_RUNTIME_DIR="$runtime"
  export OV_TEST_WAYLAND_X_DISPLAY="$(cat "$dir/xdisplay")"
  export OV_TEST_WAYLAND_SWAYSOCK="$(ls "$runtime"/sway-ipc.*.sock | head -n 1)"
}
stop_wayland() {
  kill ${XDP_PID:-} ${XDPW_PID:-} ${WIREPLUMBER_PID:-} ${PIPEWIRE_PID:-} ${SWAY_PID:-} 2>/dev/null || true
  wait ${XDP_PID:-} ${XDPW_PID:-} ${WIREPLUMBER_PID:-} ${PIPEWIRE_PID:-} ${SWAY_PID:-} 2>/dev/null || true
  if [ -n "${WAYLAND_DIR:-}" ]; then
    # The document portal, started by the portal, mounts its files in the runtime folder.
    fusermount3 -u -z "$WAYLAND_DIR/runtime/doc" 2>/dev/null || true
    rm -rf "$WAYLAND_DIR"
  fi
}
