#!/usr/bin/env bash
# Starts the local object store, runs an upload benchmark (ours beside `aws s3 cp`), stops it.
# Usage: bench/objectstore_upload.sh [build dir, default build/release] [benchmark, default
# objectstore_upload; chunked_uploader for the uploader]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${1:-build/release}"
benchmark="${2:-objectstore_upload}"
OV_SERVICES=()
export OV_RUN_DIR
OV_RUN_DIR="$(mktemp -d)"
source tests/services/objectstore.sh
trap 'stop_objectstore; rm -rf "$OV_RUN_DIR"' EXIT
start_objectstore
"$build/bench/ov_bench_$benchmark"
