#!/usr/bin/env bash
# Installs the Debian packages that the named stages need, all of them at
# once, before any work starts: with apt-get when run as root; otherwise it
# prints one line to run as root and stops.
#
# Usage: setup.sh STAGE...   (build, gstreamer, vlc, qt, gdk-pixbuf, windows, fuzz, packages, bench,
#                            python, node)
#        setup.sh --check STAGE...
# With --check it installs and prints nothing: the exit code tells whether
# every package of the stages is installed (0) or not (1), for runs that
# take an optional stage's work only where it was set up.
# Each entry command names every stage of its whole run, so that nothing
# stops after minutes of work for a package it could have named at the start.
#
# The commands it runs can be replaced for its test: ZOETRA_SETUP_DPKG_QUERY,
# ZOETRA_SETUP_DPKG, ZOETRA_SETUP_APT_GET, ZOETRA_SETUP_ID, ZOETRA_SETUP_SUDO.
set -euo pipefail

dpkg_query=${ZOETRA_SETUP_DPKG_QUERY:-dpkg-query}
dpkg=${ZOETRA_SETUP_DPKG:-dpkg}
apt_get=${ZOETRA_SETUP_APT_GET:-apt-get}
id=${ZOETRA_SETUP_ID:-id}
sudo=${ZOETRA_SETUP_SUDO:-sudo}

# The packages of each stage. A stage that needs packages of another
# architecture names it in <stage>_architectures and writes them pkg:arch.
# libpng-dev: the tool writes its PNG files with the system's libpng.
# libdeflate-dev: the library inflates whole frames with the system's libdeflate.
build_packages=(cmake make g++ gcc zlib1g-dev libdeflate-dev libgtest-dev libbenchmark-dev pkgconf
                dpkg-dev patch xz-utils ca-certificates gawk libpng16-16 libpng-dev
                clang-format libsdl2-dev)
build_architectures=()
# The DLL cross-built with mingw-w64, its tests under Wine (wine32 runs the
# 32-bit programs); GoogleTest's sources for the target.
windows_packages=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 libz-mingw-w64-dev wine wine64
                  wine32:i386 googletest)
windows_architectures=(i386)
# The fuzzing run: libFuzzer with its sanitizers needs clang, and Debian 12's
# clang is clang 14.
fuzz_packages=(clang libclang-rt-14-dev)
fuzz_architectures=()
# The GStreamer plugin and its tests: GStreamer's development files; its
# tools (gst-inspect-1.0, gst-launch-1.0, gst-discoverer-1.0, gst-play-1.0);
# the elements the tests play through (playbin, appsink, pngdec, ximagesink,
# ximagesrc); an X server and xwininfo for the window test.
gstreamer_packages=(libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
                    gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps
                    gstreamer1.0-plugins-good gstreamer1.0-x xvfb x11-utils)
gstreamer_architectures=()
# The VLC module and its tests: VLC 3.0's plugin headers (vlc-plugin.pc),
# libvlc for the test host, the modules it plays through (the image
# demuxer, the raw video decoder, swscale, vmem) and the plugins cache tool.
vlc_packages=(libvlccore-dev libvlc-dev vlc-plugin-base libvlc-bin)
vlc_architectures=()
# The Qt image format plugins and their tests: Qt 6's and Qt 5's development
# files (QtGui, QtTest, moc; the offscreen platform comes with QtGui);
# valgrind, which runs the test programs with its leak check.
qt_packages=(qt6-base-dev qtbase5-dev valgrind)
qt_architectures=()
# The Debian packages and the Windows archives (scripts/package.sh,
# scripts/windows-archive.sh) and their check in fresh Debian roots
# (scripts/check-packages.sh): Debian's packaging tools (dh-python and
# every supported Python's headers for python3-zoetra), lintian,
# debootstrap, zip and unzip.
packages_packages=(debhelper dh-python python3-all-dev lintian debootstrap zip unzip)
packages_architectures=()
# The gdk-pixbuf loader and its tests: gdk-pixbuf's development files (GLib's
# and GIO's with them), gdk-pixbuf-thumbnailer, update-mime-database; eog
# with an X server, xwininfo and xwd for its screenshots; valgrind for the
# leak check.
gdk_pixbuf_packages=(libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin shared-mime-info eog xvfb
                     x11-utils x11-apps valgrind)
gdk_pixbuf_architectures=()
# The benchmark's comparison with ffmpeg (bench/versus_ffmpeg.sh): ffmpeg
# writes the files with its APNG encoder and is timed decoding them.
bench_packages=(ffmpeg)
bench_architectures=()
# The Python module and its tests (scripts/test-python.sh): Debian's own
# Python with its headers and venv, setuptools and wheel, with which pip
# builds the module in a --system-site-packages venv without an index,
# numpy; Pillow, pytest and dask.distributed for the tests.
python_packages=(python3-dev python3-venv python3-setuptools python3-wheel python3-numpy python3-pil
                 python3-pytest python3-distributed)
python_architectures=()
# The npm package and its tests (scripts/test-node.sh): Node.js with npm
# (the build stage has the compiler, CMake and pkgconf its install needs).
# NodeSource's nodejs carries npm itself, and provides and conflicts with
# Debian's npm package; Debian's own nodejs comes without it.
node_packages=(nodejs)
if ! "$dpkg_query" -W -f='${Provides}\n' nodejs 2>/dev/null | tr ',' '\n' | sed 's/ *(.*//; s/^ *//' |
     grep -x npm >/dev/null; then
  node_packages+=(npm)
fi
node_architectures=()

check_only=
if [ "${1:-}" = --check ]; then
  check_only=1
  shift
fi
[ "$#" -gt 0 ] || { echo "usage: setup.sh [--check] STAGE... (build, gstreamer, vlc, qt, gdk-pixbuf, windows, fuzz, packages, bench, python, node)" >&2; exit 2; }

wanted=()
architectures=()
for stage in "$@"; do
  name=${stage//-/_} # the gdk-pixbuf stage's lists are gdk_pixbuf_*
  if ! declare -p "${name}_packages" >/dev/null 2>&1; then
    echo "setup: unknown stage $stage" >&2
    exit 2
  fi
  declare -n stage_packages="${name}_packages" stage_architectures="${name}_architectures"
  wanted+=("${stage_packages[@]}")
  architectures+=("${stage_architectures[@]}")
  unset -n stage_packages stage_architectures
done

missing=()
for p in "${wanted[@]}"; do
  [[ " ${missing[*]} " == *" $p "* ]] && continue
  if ! "$dpkg_query" -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ "${#missing[@]}" -eq 0 ] && exit 0
[ -n "$check_only" ] && exit 1

# Architectures to add: only those a missing package needs and dpkg lacks.
missing_needs() {
  local p
  for p in "${missing[@]}"; do [[ $p == *":$1" ]] && return 0; done
  return 1
}
steps=()
if [ "${#architectures[@]}" -gt 0 ]; then
  known=" $("$dpkg" --print-architecture) $("$dpkg" --print-foreign-architectures | tr '\n' ' ') "
  for a in "${architectures[@]}"; do
    missing_needs "$a" || continue
    [[ "$known" == *" $a "* ]] && continue
    steps+=("dpkg --add-architecture $a")
    known+="$a "
  done
fi
steps+=("apt-get update" "apt-get install -y --no-install-recommends ${missing[*]}")
line=$(printf '%s && ' "${steps[@]}")
line=${line% && }

if [ "$("$id" -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  for step in "${steps[@]}"; do
    read -ra words <<<"$step"
    case ${words[0]} in
      dpkg) "$dpkg" "${words[@]:1}" ;;
      apt-get) "$apt_get" -qq "${words[@]:1}" >/dev/null ;;
    esac
  done
  exit 0
fi

echo "setup: missing Debian packages; run this as root, then run this command again:" >&2
if command -v "$sudo" >/dev/null 2>&1; then
  echo "  sudo sh -c '$line'" >&2
else
  echo "  su -c '$line'" >&2
fi
exit 1
