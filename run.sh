#!/usr/bin/env bash
# Installs what is missing, builds Release and starts orbel-video.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOV_BUILD_TESTS=OFF -DOV_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
# The desktop entry, so that the desktop lists the application and the browser's sign-in
# callback ("orbelvideo://signin?...") reaches it.
bash scripts/install-desktop-entry.sh build/release/src/orbel-video
# Waits up to ten seconds for a helper to write its port file; true when it did.
ov_wait_for_port_file() {
  local _
  for _ in $(seq 1 100); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
# Local stand-ins for the back end and the object store start here when none is configured.
for f in scripts/run.d/*.sh; do
  [ -e "$f" ] && source "$f"
done
exec build/release/src/orbel-video "$@"
