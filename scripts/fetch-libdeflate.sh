#!/usr/bin/env bash
# Obtains libdeflate's source from Debian's libdeflate source package, for
# the Windows DLLs, which have no Debian libdeflate to link: the version
# cmake/libdeflate-pin pins, its .dsc and files downloaded once into
# DEST/libdeflate-source (scripts/debian-source.sh) and the .dsc checked
# against the pinned SHA-256; Debian's own patches are applied as
# `dpkg-source -x` unpacks it, and it checks the files against the .dsc.
#
# Usage: fetch-libdeflate.sh DEST
# Leaves the source tree in DEST/libdeflate, its Debian version in
# DEST/libdeflate/.debian-version, and does nothing when it already holds
# that version.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:?usage: fetch-libdeflate.sh DEST}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
tree="$dest/libdeflate"

# shellcheck source=../cmake/libdeflate-pin
. "$root/cmake/libdeflate-pin"
wanted=$LIBDEFLATE_DEBIAN_VERSION
[ -f "$tree/.debian-version" ] && [ "$(tr -d '[:space:]' <"$tree/.debian-version")" = "$wanted" ] && exit 0

# shellcheck source=scripts/debian-source.sh
. "$root/scripts/debian-source.sh"
source_dir="$dest/libdeflate-source"
dsc="$source_dir/libdeflate_$wanted.dsc"
matches() { [ -f "$dsc" ] && [ "$(sha256sum <"$dsc" | cut -d' ' -f1)" = "$LIBDEFLATE_DSC_SHA256" ]; }
if ! matches; then
  rm -rf "$source_dir"
  debian_source_download libdeflate "$wanted" "$source_dir" "$dest" || exit 1
  matches || { echo "fetch-libdeflate: $dsc has SHA-256 $(sha256sum <"$dsc" | cut -d' ' -f1)," \
                    "cmake/libdeflate-pin pins $LIBDEFLATE_DSC_SHA256" >&2; exit 1; }
fi

rm -rf "$dest/work" && mkdir -p "$dest/work"
dpkg-source -x "$dsc" "$dest/work/libdeflate" >"$dest/unpack.log" 2>&1 ||
  { cat "$dest/unpack.log" >&2; echo "fetch-libdeflate: could not unpack $dsc" >&2; exit 1; }
echo "$wanted" >"$dest/work/libdeflate/.debian-version"
rm -rf "$tree"
mv "$dest/work/libdeflate" "$tree"
rm -rf "$dest/work" "$dest/unpack.log"
echo "fetch-libdeflate: libdeflate $wanted in $tree"
