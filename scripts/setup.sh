#!/usr/bin/env bash
# Installs the Debian packages that building and testing Zoetra need, when
# any are missing: with apt-get when run as root, otherwise by telling the
# exact command to run.
#
# Usage: setup.sh [EXTRA-PACKAGE...]
set -euo pipefail

# The GStreamer plugin and its tests: GStreamer's development files; its
# tools (gst-inspect-1.0, gst-launch-1.0, gst-discoverer-1.0, gst-play-1.0);
# the elements the tests play through (playbin, appsink, pngdec, ximagesink,
# ximagesrc); an X server and xwininfo for the window test.
gstreamer_packages=(libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
                    gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps
                    gstreamer1.0-plugins-good gstreamer1.0-x xvfb x11-utils)

packages=(cmake make g++ gcc zlib1g-dev libgtest-dev libbenchmark-dev pkgconf
          dpkg-dev patch xz-utils ca-certificates gawk libpng16-16
          "${gstreamer_packages[@]}" "$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ "${#missing[@]}" -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "setup: missing Debian packages; install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
