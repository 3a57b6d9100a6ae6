#!/usr/bin/env bash
# The installed plugin, installed the two ways the docs give:
#  - `cmake --install --prefix PREFIX` puts it in GStreamer's own plugin
#    directory (pkg-config's pluginsdir) rebased from GStreamer's prefix onto
#    PREFIX, where it finds PREFIX's libzoetra.so.1 (not the build tree's)
#    and plays a file;
#  - the per-user recipe: installed into ~/.local and copied into
#    ~/.local/share/gstreamer-1.0/plugins, GStreamer finds it with no
#    GST_PLUGIN_PATH, and it finds ~/.local's libzoetra.so.1.
#
# Usage: installed_test.sh BUILD-DIR FIXTURE_DIR
set -euo pipefail
build=$1
dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "installed_test: $*" >&2; exit 1; }

# plays PLUGIN-FILE REGISTRY: gst-inspect-1.0 loads that very file, and it
# decodes the fixture to the expected frames.
plays() {
  local plugin=$1
  export GST_REGISTRY=$2
  gst-inspect-1.0 zoetradec >"$work/inspect" 2>&1 || { cat "$work/inspect" >&2; fail "gst-inspect-1.0 does not load $plugin"; }
  grep -qF "$plugin" "$work/inspect" || fail "gst-inspect-1.0 found another copy than $plugin"
  gst-launch-1.0 -q filesrc location="$dir/rgba8.png" ! zoetradec ! video/x-raw,format=RGBA ! \
    filesink location="$work/frames.raw" >/dev/null
  cmp -s "$work/frames.raw" "$dir/rgba8.RGBA.raw" || fail "$plugin: the frames differ"
  rm -f "$work/frames.raw"
}

# links_installed_library PLUGIN-FILE PREFIX: the loader resolves the
# plugin's libzoetra.so.1 inside PREFIX.
links_installed_library() {
  local resolved
  resolved=$(env -u LD_LIBRARY_PATH ldd "$1" |
             sed -n 's/^[[:space:]]*libzoetra\.so\.1 => \(.*\)$/\1/p' | sed 's/ (0x[0-9a-f]*)$//')
  case $resolved in
    "$2"/*) ;;
    *) fail "$1 resolves libzoetra.so.1 to '${resolved:-nothing}', not inside $2" ;;
  esac
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
gst_prefix=$(pkg-config --variable=prefix gstreamer-1.0)
gst_plugins=$(pkg-config --variable=pluginsdir gstreamer-1.0)
plugin=$prefix/${gst_plugins#"$gst_prefix"/}/libgstzoetra.so
[ -f "$plugin" ] || fail "libgstzoetra.so is not in GStreamer's plugin directory under the prefix:" \
                        "$(find "$prefix" -name libgstzoetra.so)"
links_installed_library "$plugin" "$prefix"
GST_PLUGIN_PATH=$(dirname "$plugin")
export GST_PLUGIN_PATH
plays "$plugin" "$work/registry.bin"

# The per-user recipe, in a home of its own.
export HOME=$work/home
unset GST_PLUGIN_PATH XDG_DATA_HOME
cmake --install "$build" --prefix "$HOME/.local" >/dev/null
mkdir -p "$HOME/.local/share/gstreamer-1.0/plugins"
cp "$HOME/.local/${gst_plugins#"$gst_prefix"/}/libgstzoetra.so" "$HOME/.local/share/gstreamer-1.0/plugins/"
user_plugin=$HOME/.local/share/gstreamer-1.0/plugins/libgstzoetra.so
links_installed_library "$user_plugin" "$HOME/.local"
plays "$user_plugin" "$work/user-registry.bin"
echo "installed_test: the plugin plays from $plugin and from the per-user copy"
