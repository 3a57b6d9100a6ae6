#!/usr/bin/env bash
# The installed loader: cmake --install puts it in gdk-pixbuf's loader
# directory under the prefix, where it finds the installed libzoetra.so.1
# (not the build tree's), and the image/apng entry into the prefix's MIME
# database, refreshed. Listed in a cache of its own, as the documentation
# tells for a prefix other than /usr, it loads a file as the build tree's
# loader does.
#
# Usage: installed_test.sh BUILD-DIR FIXTURE_DIR LOADER_TEST
# with GDK_PIXBUF_MODULE_FILE naming the build tree's cache.
set -euo pipefail
build=$1
dir=$2
loader_test=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "installed_test: $*" >&2; exit 1; }
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
loaders=$(pkg-config --define-variable=prefix="$prefix" --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)
loader=$loaders/libpixbufloader-zoetra.so
[ -f "$loader" ] || fail "the loader is not in $loaders"
ldd "$loader" | grep -q "libzoetra.so.1 => $prefix/" ||
  fail "the loader does not find the installed libzoetra.so.1: $(ldd "$loader" | grep zoetra)"
[ -f "$prefix/share/mime/packages/zoetra-apng.xml" ] || fail "the MIME entry is not installed"
grep -q '^image/apng' "$prefix/share/mime/types" 2>/dev/null ||
  fail "the prefix's MIME database was not refreshed"

query=$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)
"$query" "$loader" >"$work/loaders.cache"
"$loader_test" --report "$dir/timeline.png" 20 >"$work/built.txt"
GDK_PIXBUF_MODULE_FILE=$work/loaders.cache XDG_DATA_DIRS="$prefix/share:/usr/share" \
  "$loader_test" --report "$dir/timeline.png" 20 >"$work/installed.txt"
grep -q ZoetraPixbufAnimation "$work/installed.txt" || { cat "$work/installed.txt" >&2; fail "not loaded as an animation"; }
diff "$work/built.txt" "$work/installed.txt" >&2 || fail "the installed loader shows other frames"
