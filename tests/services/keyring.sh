# The secret service of the keychain tests: gnome-keyring's secrets component inside the D-Bus
# session of ./test.sh, its login keyring created and unlocked with an empty password, under a
# temporary HOME (so no user keyring is touched). Tests see OV_TEST_KEYRING=1.
OV_SERVICES+=(keyring)
start_keyring() {
  local home="$OV_RUN_DIR/keyring-home"
  mkdir -p "$home"
  # The password must be an empty line (echo -n leaves the keyring locked and lookups empty).
  echo "" | HOME="$home" XDG_DATA_HOME="$home/.local/share" \
    gnome-keyring-daemon --unlock --components=secrets >"$OV_RUN_DIR/keyring.env" 2>"$OV_RUN_DIR/keyring.log"
  local _
  KEYRING_PID=""
  for _ in $(seq 1 50); do
    KEYRING_PID="$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
      awk '/uint32/ {print $2}' || true)"
    [ -n "$KEYRING_PID" ] && break
    sleep 0.1
  done
  export OV_TEST_KEYRING=1
}
stop_keyring() {
  [ -n "${KEYRING_PID:-}" ] && kill "$KEYRING_PID" 2>/dev/null || true
}
