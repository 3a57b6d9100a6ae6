#!/usr/bin/env bash
# Obtains libpng 1.6 with the APNG extension from Debian's libpng1.6 source
# package: Debian's own patches are applied by `dpkg-source -x`, then the
# APNG patch that the package carries (disabled in its series) is applied on
# top.
#
# Usage: fetch-libpng-apng.sh DEST [DSC]
# Leaves the patched source tree in DEST/libpng and does nothing when it
# already holds that version. Without DSC the version is the one
# cmake/libpng-pin pins: its .dsc and files are downloaded once into
# DEST/source and the .dsc is checked against the pinned SHA-256, so that
# every build embeds the same source. With DSC, a libpng1.6 .dsc with its
# files beside it (the Zoetra source package carries the pinned one), that
# source is unpacked instead, without network. dpkg-source checks the files
# against the .dsc's checksums either way.
#
#        fetch-libpng-apng.sh --download-only VERSION DEST
# Downloads libpng1.6 VERSION's .dsc and files into DEST and unpacks nothing.
#
# Downloads need no root and leave the machine's apt setup untouched
# (scripts/debian-source.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage="usage: fetch-libpng-apng.sh DEST [DSC] | --download-only VERSION DEST"
download_only=
if [ "${1:-}" = --download-only ]; then
  download_only=${2:?$usage}
  shift 2
fi
dest=${1:?$usage}
dsc=${2:-}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
tree="$dest/libpng"

# Debian's patches are applied as the source is unpacked, then the APNG
# patch that the package carries (disabled in its series).
apply_apng() {  # apply_apng SOURCE-TREE VERSION
  local apng_patch
  apng_patch=$(find "$1/debian/patches" -name 'libpng-*-apng.patch' | head -n 1)
  [ -n "$apng_patch" ] || { echo "fetch-libpng-apng: libpng1.6 $2 carries no APNG patch" >&2; exit 1; }
  (cd "$1" && patch -p1 --quiet < "$apng_patch")
  echo "$2" > "$1/.apng-applied"
  rm -rf "$tree"
  mv "$1" "$tree"
  echo "fetch-libpng-apng: libpng1.6 $2 with $(basename "$apng_patch") in $tree"
}

# shellcheck source=scripts/debian-source.sh
. "$root/scripts/debian-source.sh"

# Downloads libpng1.6 $1's .dsc and files into the directory $2.
download() {
  debian_source_download libpng1.6 "$1" "$2" "$dest" || {
    echo "  (to pin another version: bash scripts/libpng-pin.sh move [VERSION])" >&2
    exit 1
  }
}

if [ -n "$download_only" ]; then
  download "$download_only" "$dest"
  exit 0
fi

if [ -z "$dsc" ]; then
  # shellcheck source=../cmake/libpng-pin
  . "$root/cmake/libpng-pin"
  wanted=$LIBPNG_DEBIAN_VERSION
else
  wanted=$(sed -n 's/^Version: //p' "$dsc" | head -n 1)
  [ -n "$wanted" ] || { echo "fetch-libpng-apng: $dsc names no version" >&2; exit 1; }
fi
[ -f "$tree/.apng-applied" ] && [ "$(tr -d '[:space:]' <"$tree/.apng-applied")" = "$wanted" ] && exit 0

if [ -z "$dsc" ]; then
  dsc="$dest/source/libpng1.6_$wanted.dsc"
  matches() { [ -f "$dsc" ] && [ "$(sha256sum <"$dsc" | cut -d' ' -f1)" = "$LIBPNG_DSC_SHA256" ]; }
  if ! matches; then
    rm -rf "$dest/source"
    download "$wanted" "$dest/source"
    matches || { echo "fetch-libpng-apng: $dsc has SHA-256 $(sha256sum <"$dsc" | cut -d' ' -f1)," \
                      "cmake/libpng-pin pins $LIBPNG_DSC_SHA256" >&2; exit 1; }
  fi
fi

rm -rf "$dest/work" && mkdir -p "$dest/work"
dpkg-source -x "$dsc" "$dest/work/libpng" >"$dest/unpack.log" 2>&1 ||
  { cat "$dest/unpack.log" >&2; echo "fetch-libpng-apng: could not unpack $dsc" >&2; exit 1; }
apply_apng "$dest/work/libpng" "$wanted"
rm -rf "$dest/work" "$dest/unpack.log"
