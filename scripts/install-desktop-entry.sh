#!/usr/bin/env bash
# Installs the application's desktop entry and icon for the current user, so that the desktop
# lists it and the browser's "orbelvideo://" addresses (the sign-in callback) reach it:
#   scripts/install-desktop-entry.sh <path of the orbel-video executable>
# Writes $XDG_DATA_HOME/applications/orbel-video.desktop (Exec names the launcher the build put
# beside the executable, "orbel-video-launch", as ./run.sh and the autostart entry run it; the
# executable itself where there is none) and
# $XDG_DATA_HOME/icons/hicolor/scalable/apps/orbel-video.svg, and makes the entry the handler of
# the scheme with xdg-mime when that is installed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
executable="$(realpath "$1")"
launcher="$(dirname "$executable")/orbel-video-launch"
[ -x "$launcher" ] && [ -f "$launcher" ] && executable="$launcher"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"
icons="$data/icons/hicolor/scalable/apps"
mkdir -p "$apps" "$icons"

# An Exec argument is quoted; within the quotes ", `, $ and \ are escaped, and % is doubled.
quoted="$(printf '%s' "$executable" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g')"
entry="$apps/orbel-video.desktop"
while IFS= read -r line; do
  if [[ $line == Exec=* ]]; then
    printf 'Exec="%s" %%u\n' "$quoted"
  else
    printf '%s\n' "$line"
  fi
done <"$root/resources/orbel-video.desktop" >"$entry.tmp"
mv -f "$entry.tmp" "$entry"
cp -f "$root/resources/orbel-video.svg" "$icons/orbel-video.svg.tmp"
mv -f "$icons/orbel-video.svg.tmp" "$icons/orbel-video.svg"

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$apps" >/dev/null 2>&1 || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default orbel-video.desktop x-scheme-handler/orbelvideo || true
fi
