#!/usr/bin/env bash
# Installs the application's desktop entry and icon for the current user, so that the desktop
# lists it and the browser's "orbelvideo://" addresses (the sign-in callback) reach it:
#   scripts/install-desktop-entry.sh <path of the orbel-video executable>
# Writes $XDG_DATA_HOME/applications/orbel-video.desktop (Exec names the launcher the build put
# beside the executable, "orbel-video-launch", as ./run.sh and the autostart entry run it; the
# executable itself where there is none) and
# $XDG_DATA_HOME/icons/hicolor/scalable/apps/orbel-video.svg, and makes the entry the handler of
# the scheme with xdg-mime when that is installed.
#
# The Exec line names the program bare: xdg-open (xdg-utils 1.1.3) splits the line at blanks and
# takes no quotes, so a path holding a blank or another character the Exec format reserves is
# reached through a link of a plain path, $XDG_DATA_HOME/orbel-video/orbel-video-launch. Only
# when that path too holds one is the Exec argument quoted as the format says (desktop menus and
# gio take it; xdg-open 1.1.3 cannot).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
executable="$(realpath "$1")"
launcher="$(dirname "$executable")/orbel-video-launch"
[ -x "$launcher" ] && [ -f "$launcher" ] && executable="$launcher"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"
icons="$data/icons/hicolor/scalable/apps"
mkdir -p "$apps" "$icons"

# Whether a path can stand in an Exec line as it is: none of the characters the format reserves
# (blanks, quotes, backslashes and the shell's own), so no escape of the string format either.
plain() { [[ $1 =~ ^[A-Za-z0-9_./+,:@=%-]+$ ]]; }

if ! plain "$executable"; then
  link_folder="$data/orbel-video"
  if plain "$link_folder"; then
    mkdir -p "$link_folder"
    ln -sfn "$executable" "$link_folder/orbel-video-launch.tmp"
    mv -fT "$link_folder/orbel-video-launch.tmp" "$link_folder/orbel-video-launch"
    executable="$link_folder/orbel-video-launch"
  else
    echo "install-desktop-entry.sh: $executable and $link_folder hold characters xdg-open cannot pass;" \
      "the entry quotes the path (gio and desktop menus take it)" >&2
  fi
fi
# In an Exec line a percent sign is written twice. A quoted argument escapes ", `, $ and \ with
# a backslash, and the string format then writes each backslash twice.
if plain "$executable"; then
  exec_word="$(printf '%s' "$executable" | sed -e 's/%/%%/g')"
else
  exec_word="\"$(printf '%s' "$executable" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')\""
fi
entry="$apps/orbel-video.desktop"
while IFS= read -r line; do
  if [[ $line == Exec=* ]]; then
    printf 'Exec=%s %%u\n' "$exec_word"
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
