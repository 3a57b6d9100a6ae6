#!/usr/bin/env bash
# The installed plugin: cmake --install puts it in Qt's imageformats
# directory under the prefix, where it finds the installed libzoetra.so.1
# (not the build tree's) and reads a file as it does from the build tree.
#
# Usage: installed_test.sh BUILD-DIR QT-MAJOR TEST-PROGRAM FIXTURE-DIR
set -euo pipefail
build=$1
major=$2
program=$3
dir=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "installed_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
plugin=$(find "$work/prefix" -path "*/qt$major/plugins/imageformats/libqzoetra.so" -print -quit)
[ -n "$plugin" ] || fail "no libqzoetra.so in a qt$major/plugins/imageformats directory"
library=$(ldd "$plugin" | awk '$1 == "libzoetra.so.1" { print $3 }')
[ "$library" -ef "$(find "$work/prefix" -name libzoetra.so.1 -print -quit)" ] ||
  fail "the plugin finds libzoetra.so.1 at '$library', not in the prefix"

"$program" --report "$dir/rgba8.png" >"$work/build-tree" 2>&1
QT_PLUGIN_PATH=$(dirname "$(dirname "$plugin")") QT_DEBUG_PLUGINS=1 \
  "$program" --report "$dir/rgba8.png" >"$work/installed" 2>"$work/debug" ||
  { cat "$work/installed" >&2; fail "the installed plugin does not read the file"; }
# Qt 5 and Qt 6 word it differently.
grep -qF -e "loaded library \"$plugin\"" -e "\"$plugin\" loaded library" "$work/debug" ||
  fail "Qt did not load the installed plugin"
cmp -s "$work/build-tree" "$work/installed" || fail "the installed plugin reads other frames"
