#!/usr/bin/env bash
# The installed module: cmake --install puts libzoetra_plugin.so in VLC's
# plugin directory under the prefix (its demux/ folder), where it finds the installed
# libzoetra.so.1 (not the build tree's), and VLC plays a file with it.
#
# Usage: installed_test.sh BUILD-DIR VLC_HOST FIXTURE_DIR PLUGIN_DIR
# (PLUGIN_DIR relative to the prefix, as the build computed it).
set -euo pipefail
build=$1
vlc_host=$2
dir=$3
plugin_dir=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "installed_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
plugins=$work/prefix/$plugin_dir
plugin=$plugins/demux/libzoetra_plugin.so
[ -f "$plugin" ] || fail "libzoetra_plugin.so is not in $plugins: $(find "$work/prefix" -name '*zoetra_plugin*')"
[ "$plugin_dir" = "$(pkg-config --variable=pluginsdir vlc-plugin | sed "s|^$(pkg-config --variable=prefix vlc-plugin)/||")" ] ||
  fail "$plugin_dir is not VLC's plugin directory under the prefix"
library=$(ldd "$plugin" | awk '$1 == "libzoetra.so.1" { print $3 }')
[ "$library" -ef "$(find "$work/prefix" -name libzoetra.so.1 -print -quit)" ] ||
  fail "the installed module loads $library, not the installed libzoetra.so.1"

VLC_PLUGIN_PATH=$plugins "$vlc_host" --module zoetra --expect "$dir/rgba8" "$dir/rgba8.png" \
  >"$work/report" || { cat "$work/report" >&2; fail "VLC does not play with the installed module"; }
