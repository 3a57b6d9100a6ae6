#!/usr/bin/env bash
# The installed loader: cmake --install puts it in gdk-pixbuf's loader
# directory under the prefix, where it finds the installed libzoetra.so.1
# (not the build tree's), and the image/apng entry into the prefix's MIME
# database, refreshed. Listed in a cache of its own, as the documentation
# tells for a prefix other than /usr, it loads a file as the build tree's
# loader does, and the thumbnailer entry makes thumbnails of the first frame.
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
# Each pipe is read to its end: under pipefail, a reader that quits early
# (grep -q, head) fails the pipe when the writer meets SIGPIPE.
ldd "$loader" | grep "libzoetra.so.1 => $prefix/" >/dev/null ||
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

# The thumbnailer entry's command, as a file manager runs it, gives the
# first frame (64 pixels: the file's own size).
entry=$prefix/share/thumbnailers/zoetra-apng.thumbnailer
grep -qx 'MimeType=image/apng;' "$entry" || fail "no thumbnailer entry for image/apng"
command=$(sed -n 's/^Exec=//p' "$entry")
command=${command//%s/64}
command=${command//%u/file://$dir/screen.apng}
command=${command//%o/$work/thumbnail.png}
GDK_PIXBUF_MODULE_FILE=$work/loaders.cache XDG_DATA_DIRS="$prefix/share:/usr/share" $command ||
  fail "the thumbnailer failed: $command"
"$loader_test" --report "$work/thumbnail.png" 1 | awk '/pixels / && !seen++ { sub(/.*pixels /, ""); print }' >"$work/thumbnail.sum"
"$loader_test" --report "$dir/screen.apng" 1 | awk '/pixels / && !seen++ { sub(/.*pixels /, ""); print }' >"$work/first.sum"
cmp -s "$work/thumbnail.sum" "$work/first.sum" || fail "the thumbnail is not the first frame"
