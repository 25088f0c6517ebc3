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
# The launcher the desktop entry and the autostart entry run too: it starts the local back end and
# object store when none is configured, then the application.
exec build/release/src/orbel-video-launch "$@"
