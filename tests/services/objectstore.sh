# The object store of the tests: s3rver behind our verifying front (tools/local-objectstore),
# one shared instance on loopback. It also answers the identity service's
# GetCredentialsForIdentity. Tests scope faults and read the operation log per bucket.
OV_SERVICES+=(objectstore)
start_objectstore() {
  local dir="$OV_RUN_DIR/objectstore"
  mkdir -p "$dir"
  rm -f "$dir/port" # a port of an earlier run would be taken before the new one is written
  export OV_TEST_S3_ACCESS_KEY="${OV_TEST_S3_ACCESS_KEY:-S3RVER}"
  export OV_TEST_S3_SECRET_KEY="${OV_TEST_S3_SECRET_KEY:-S3RVER}"
  OV_S3_TEST_ACCESS_KEY="$OV_TEST_S3_ACCESS_KEY" OV_S3_TEST_SECRET_KEY="$OV_TEST_S3_SECRET_KEY" \
    /usr/bin/python3 tools/local-objectstore/verifier.py --data "$dir/data" --port-file "$dir/port" \
    >"$dir/verifier.log" 2>&1 &
  OBJECTSTORE_PID=$!
  for _ in $(seq 1 100); do
    [ -s "$dir/port" ] && break
    sleep 0.1
  done
  if [ ! -s "$dir/port" ]; then
    echo "objectstore: the verifier did not start (see $dir/verifier.log)" >&2
    return 1
  fi
  export OV_TEST_S3_ENDPOINT="http://127.0.0.1:$(cat "$dir/port")"
}
stop_objectstore() {
  kill "${OBJECTSTORE_PID:-}" 2>/dev/null || true
  wait "${OBJECTSTORE_PID:-}" 2>/dev/null || true
}
