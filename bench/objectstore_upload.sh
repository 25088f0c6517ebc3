#!/usr/bin/env bash
# Starts the local object store, runs the upload benchmark (ours beside `aws s3 cp`), stops it.
# Usage: bench/objectstore_upload.sh [build dir, default build/release]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${1:-build/release}"
OV_SERVICES=()
export OV_RUN_DIR
OV_RUN_DIR="$(mktemp -d)"
source tests/services/objectstore.sh
trap 'stop_objectstore; rm -rf "$OV_RUN_DIR"' EXIT
start_objectstore
"$build/bench/ov_bench_objectstore_upload"
