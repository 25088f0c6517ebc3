#!/usr/bin/env bash
# Installs every system package that the build, the application and the tests need.
# Idempotent: packages already present are skipped, so a second run costs one dpkg query.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git clang-format
  clang libclang-rt-dev # the fuzz targets (libFuzzer)
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # libraries of the application
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev libqt6opengl6-dev
  libgl-dev libxkbcommon-dev
  libavformat-dev libavcodec-dev libavdevice-dev libavfilter-dev libavutil-dev
  libswscale-dev libswresample-dev libx264-dev libyuv-dev
  libcurl4-openssl-dev libssl-dev libexpat1-dev libsqlite3-dev sqlite3
  libsecret-1-dev libglib2.0-dev nlohmann-json3-dev libcpp-httplib-dev
  libcanberra-dev libcanberra-pulse sound-theme-freedesktop # the event sounds of a recording
  libx11-dev libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev libxcb-xfixes0-dev
  libxcb-ewmh-dev libxcb-icccm4-dev libxcb-image0-dev libxcb-xinerama0-dev
  libxrandr-dev libxi-dev libxtst-dev libxfixes-dev libxcb-shape0-dev
  # run time and test services
  ffmpeg xvfb xauth x11-utils xdotool xclip openbox xcompmgr trayer desktop-file-utils
  curl # the user road's browser
  xdg-utils # xdg-open and xdg-email: the browser, the file manager and the mail client
  pulseaudio pulseaudio-utils alsa-utils
  dbus dbus-x11 gnome-keyring libsecret-tools
  qt6-qpa-plugins libqt6multimedia6 gstreamer1.0-plugins-good gstreamer1.0-libav
  fonts-dejavu-core
  python3 python3-botocore awscli
  # the Wayland desktop: PipeWire for the screen cast, and the tests' headless sway with its portal
  libpipewire-0.3-dev pipewire wireplumber xdg-desktop-portal xdg-desktop-portal-wlr
  sway xwayland x11-xserver-utils
)

SUDO_CMD=""
[ "$(id -u)" -eq 0 ] || SUDO_CMD="sudo"
export DEBIAN_FRONTEND=noninteractive

# One dpkg query for all the packages: the installed ones come back as "name<TAB>status" lines
# (names unknown to dpkg are left out of its answer, so they count as missing).
declare -A installed=()
while IFS=$'\t' read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed["$name"]=1; fi
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${#missing[@]} package(s): ${missing[*]}"
  $SUDO_CMD apt-get update -qq
  $SUDO_CMD apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Node.js and npm come with the machine image; Debian's nodejs conflicts with them.
if ! command -v npm >/dev/null 2>&1; then
  $SUDO_CMD apt-get install -y --no-install-recommends nodejs npm
fi

# The object store of the tests and of ./run.sh (pinned with its lock file).
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
store="$here/tools/local-objectstore"
if [ -f "$store/package-lock.json" ] && [ ! -d "$store/node_modules" ]; then
  (cd "$store" && npm ci --no-audit --no-fund --loglevel=error)
fi
