#!/usr/bin/env bash
# Installs what is missing, builds Release and starts orbel-video.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOV_BUILD_TESTS=OFF -DOV_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
# Local stand-ins for the back end and the object store start here when none is configured.
for f in scripts/run.d/*.sh; do
  [ -e "$f" ] && source "$f"
done
exec build/release/src/orbel-video "$@"
