# The local object store (tools/local-objectstore) as the application's default one when no
# object store is configured: it also answers the identity service's requests. It stops when
# the application ends. Its data lives under $XDG_DATA_HOME/orbel-video/local-objectstore.
if [ -z "${OV_S3_ENDPOINT:-}" ] && [ -d tools/local-objectstore/node_modules ]; then
  ov_store_dir="${XDG_DATA_HOME:-$HOME/.local/share}/orbel-video/local-objectstore"
  mkdir -p "$ov_store_dir"
  rm -f "$ov_store_dir/port"
  export OV_LOCAL_S3_BUCKET="${OV_LOCAL_S3_BUCKET:-ov-local-recordings}"
  /usr/bin/python3 tools/local-objectstore/verifier.py --data "$ov_store_dir/data" \
    --port-file "$ov_store_dir/port" --bucket "$OV_LOCAL_S3_BUCKET" --watch-pid $$ \
    >"$ov_store_dir/verifier.log" 2>&1 &
  if ov_wait_for_port_file "$ov_store_dir/port"; then
    export OV_S3_ENDPOINT="http://127.0.0.1:$(cat "$ov_store_dir/port")"
    export OV_COGNITO_ENDPOINT="$OV_S3_ENDPOINT"
    export OV_IDENTITY_POOL_ID="${OV_IDENTITY_POOL_ID:-us-east-1:local-pool}"
  else
    echo "run: the local object store did not start (see $ov_store_dir/verifier.log)" >&2
  fi
fi
