#!/usr/bin/env bash
# The installed loader: cmake --install puts it in gdk-pixbuf's loader
# directory under the prefix, where it finds the installed libzoetra.so.1
# (not the build tree's), and the image/apng entry into the prefix's MIME
# database, refreshed. Listed in a cache of its own, as the documentation
# tells for a prefix other than /usr, it loads a file as the build tree's
# loader does, and the thumbnailer entry makes thumbnails of the first frame,
# of a partial download too.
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
# first frame (64 pixels: the files' own width), of a whole file and of a
# partial download (cut in its 11th frame of 20).
entry=$prefix/share/thumbnailers/zoetra-apng.thumbnailer
grep -qx 'MimeType=image/apng;' "$entry" || fail "no thumbnailer entry for image/apng"
first_pixels() {
  "$loader_test" --report "$1" 1 | awk '/pixels / && !seen++ { sub(/.*pixels /, ""); print }'
}
for name in screen partial_download; do
  command=$(sed -n 's/^Exec=//p' "$entry")
  command=${command//%s/64}
  command=${command//%u/file://$dir/$name.apng}
  command=${command//%o/$work/$name.thumbnail.png}
  GDK_PIXBUF_MODULE_FILE=$work/loaders.cache XDG_DATA_DIRS="$prefix/share:/usr/share" $command ||
    fail "the thumbnailer failed: $command"
  [ "$(first_pixels "$work/$name.thumbnail.png")" = "$(first_pixels "$dir/$name.apng")" ] ||
    fail "the thumbnail of $name.apng is not its first frame"
done
