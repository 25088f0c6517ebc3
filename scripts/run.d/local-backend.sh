# Sourced by ./run.sh. When no back-end address is configured (OV_BACKEND_URL or "backend_url"
# in orbel-video.conf), starts the local back end on a free loopback port and points the app at
# it. Its standard input is a pipe held open by the app, so it stops when the app exits.
ov_settings_file="${OV_SETTINGS_FILE:-${XDG_CONFIG_HOME:-$HOME/.config}/orbel-video/orbel-video.conf}"
if [ -z "${OV_BACKEND_URL:-}" ] && ! grep -Eqs '^[[:space:]]*backend_url[[:space:]]*=[[:space:]]*[^[:space:]]' "$ov_settings_file"; then
  ov_backend_dir="$(mktemp -d "${TMPDIR:-/tmp}/orbel-video-backend.XXXXXX")"
  exec {ov_backend_fd}> >(exec "$root/build/release/tools/local-backend/ov-local-backend" \
    --port-file "$ov_backend_dir/port" --exit-on-stdin-eof >"$ov_backend_dir/log" 2>&1)
  if ov_wait_for_port_file "$ov_backend_dir/port"; then
    export OV_BACKEND_URL="http://127.0.0.1:$(cat "$ov_backend_dir/port")/"
    echo "run: local back end at $OV_BACKEND_URL (a local account is made at first sign-in)"
  else
    echo "run: the local back end did not start; see $ov_backend_dir/log" >&2
  fi
fi
unset ov_settings_file
