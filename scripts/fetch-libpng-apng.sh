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
# Downloads need no root and leave the machine's apt setup untouched:
# deb-src entries derived from the machine's own Debian entries go to a
# private apt directory. apt's signature and checksum verification stays on.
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

# Downloads libpng1.6 $1's .dsc and files into the directory $2.
download() {
  local version=$1 into=$2
  local apt_dir="$dest/apt" work="$dest/work"
  rm -rf "$apt_dir" "$work"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" \
           "$apt_dir/cache/archives/partial" "$work"
  : > "$apt_dir/sources.list"

  # deb822 entries that use Debian's archive keyring: same entry, source type.
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v RS= -v ORS='\n\n' '/debian-archive-keyring/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
        "$f" >> "$apt_dir/sources.list.d/debian-src.sources"
  done
  # The classic one-line list (third-party lists in sources.list.d are left out).
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]\+\(.*\)$/deb-src \1/p' /etc/apt/sources.list >> "$apt_dir/sources.list"
  fi
  if ! grep -qs . "$apt_dir/sources.list" "$apt_dir/sources.list.d/debian-src.sources"; then
    echo "fetch-libpng-apng: no Debian entries found in /etc/apt to derive source entries from" >&2
    exit 1
  fi

  local apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
                  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
                  -o "Dir::State::Lists=$apt_dir/lists"
                  -o "Dir::Cache=$apt_dir/cache")
  # As root, apt would drop to its sandbox user, who cannot write the private
  # directory; downloading as root instead changes no verification.
  if [ "$(id -u)" -eq 0 ]; then apt_opts+=(-o "APT::Sandbox::User=root"); fi

  apt-get "${apt_opts[@]}" -qq update
  if ! (cd "$work" && apt-get "${apt_opts[@]}" -qq source --download-only \
          "libpng1.6=$version" >/dev/null 2>"$work/apt.log"); then
    cat "$work/apt.log" >&2
    echo "fetch-libpng-apng: libpng1.6 $version could not be downloaded; Debian lists:" \
         "$(apt-cache "${apt_opts[@]}" showsrc libpng1.6 | sed -n 's/^Version: //p' | sort -u | tr '\n' ' ')" >&2
    echo "  (to pin another version: bash scripts/libpng-pin.sh move [VERSION])" >&2
    exit 1
  fi
  rm -f "$work/apt.log"
  mkdir -p "$into"
  mv "$work"/* "$into/"
  rm -rf "$work" "$apt_dir"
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
