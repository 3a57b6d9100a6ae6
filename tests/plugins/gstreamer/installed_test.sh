#!/usr/bin/env bash
# The installed plugin: cmake --install puts it in <libdir>/gstreamer-1.0
# of the prefix, where it finds the installed libzoetra.so.1 (not the build
# tree's) and plays a file.
#
# Usage: installed_test.sh BUILD-DIR FIXTURE_DIR
set -euo pipefail
build=$1
dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "installed_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
plugin=$(find "$work/prefix" -name libgstzoetra.so -print -quit)
[ -n "$plugin" ] || fail "libgstzoetra.so is not installed"
plugins=$(dirname "$plugin")
[ "$(basename "$plugins")" = gstreamer-1.0 ] && [ -e "$plugins/../libzoetra.so.1" ] ||
  fail "the plugin is not in <libdir>/gstreamer-1.0 beside libzoetra.so.1: $plugin"

export GST_PLUGIN_PATH=$plugins GST_REGISTRY=$work/registry.bin
gst-inspect-1.0 zoetradec >"$work/inspect" 2>&1 || { cat "$work/inspect" >&2; fail "gst-inspect-1.0 does not load it"; }
grep -qF "$plugin" "$work/inspect" || fail "gst-inspect-1.0 found another copy"
gst-launch-1.0 -q filesrc location="$dir/rgba8.png" ! zoetradec ! video/x-raw,format=RGBA ! \
  filesink location="$work/frames.raw" >/dev/null
cmp -s "$work/frames.raw" "$dir/rgba8.RGBA.raw" || fail "the installed plugin's frames differ"
