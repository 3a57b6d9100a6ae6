#!/usr/bin/env bash
# Obtains libpng 1.6 with the APNG extension from Debian's libpng1.6 source
# package: Debian's own patches are applied by `apt-get source`, then the APNG
# patch that the package carries (disabled in its series) is applied on top.
#
# Usage: fetch-libpng-apng.sh DEST [DSC]
# Leaves the patched source tree in DEST/libpng and does nothing when it is
# already there. Needs no root and leaves the machine's apt setup untouched:
# deb-src entries derived from the machine's own Debian entries go to a
# private apt directory under DEST. apt's signature and checksum
# verification stays on.
# With DSC, a libpng1.6 .dsc with its files beside it (the Zoetra source
# package carries one), that source is unpacked instead, without network;
# dpkg-source checks the files against the .dsc's checksums.
#
#        fetch-libpng-apng.sh --download-only VERSION DEST
# Downloads libpng1.6 VERSION's .dsc and files into DEST and unpacks nothing
# (scripts/package.sh carries them in the source package).
set -euo pipefail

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
[ -z "$download_only" ] && [ -f "$tree/.apng-applied" ] && exit 0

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

if [ -n "$dsc" ]; then
  version=$(sed -n 's/^Version: //p' "$dsc" | head -n 1)
  [ -n "$version" ] || { echo "fetch-libpng-apng: $dsc names no version" >&2; exit 1; }
  rm -rf "$dest/work" && mkdir -p "$dest/work"
  dpkg-source -x "$dsc" "$dest/work/libpng" >"$dest/unpack.log" 2>&1 ||
    { cat "$dest/unpack.log" >&2; echo "fetch-libpng-apng: could not unpack $dsc" >&2; exit 1; }
  apply_apng "$dest/work/libpng" "$version"
  rm -rf "$dest/work" "$dest/unpack.log"
  exit 0
fi

apt_dir="$dest/apt"
rm -rf "$apt_dir" "$dest/work"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" \
         "$apt_dir/cache/archives/partial" "$dest/work"
: > "$apt_dir/sources.list"

# deb822 entries that use Debian's archive keyring: same entry, source type.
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

apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
          -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists"
          -o "Dir::Cache=$apt_dir/cache")
# As root, apt would drop to its sandbox user, who cannot write the private
# directory; downloading as root instead changes no verification.
if [ "$(id -u)" -eq 0 ]; then apt_opts+=(-o "APT::Sandbox::User=root"); fi

apt-get "${apt_opts[@]}" -qq update

if [ -n "$download_only" ]; then
  if ! (cd "$dest/work" && apt-get "${apt_opts[@]}" -qq source --download-only \
          "libpng1.6=$download_only" >/dev/null 2>"$dest/work/apt.log"); then
    cat "$dest/work/apt.log" >&2
    echo "fetch-libpng-apng: libpng1.6 $download_only could not be downloaded; listed:" \
         "$(apt-cache "${apt_opts[@]}" showsrc libpng1.6 | sed -n 's/^Version: //p' | sort -u | tr '\n' ' ')" >&2
    exit 1
  fi
  rm -f "$dest/work/apt.log"
  mv "$dest/work"/* "$dest/"
  rm -rf "$dest/work" "$apt_dir"
  exit 0
fi

# The newest listed version is not always served (a fresh security update may
# lag behind the index), so try them from newest down.
mapfile -t versions < <(apt-cache "${apt_opts[@]}" showsrc libpng1.6 |
                        sed -n 's/^Version: //p' | sort -u | sort -r -V)
[ "${#versions[@]}" -gt 0 ] || { echo "fetch-libpng-apng: no libpng1.6 source listed" >&2; exit 1; }

fetched=
for v in "${versions[@]}"; do
  rm -rf "$dest/work" && mkdir -p "$dest/work"
  if (cd "$dest/work" && apt-get "${apt_opts[@]}" -qq source "libpng1.6=$v" >/dev/null 2>"$dest/work/apt.log"); then
    fetched=$v
    break
  fi
  echo "fetch-libpng-apng: libpng1.6 $v not available, trying an older version" >&2
done
[ -n "$fetched" ] || { echo "fetch-libpng-apng: no libpng1.6 source could be downloaded" >&2; exit 1; }

src=$(find "$dest/work" -mindepth 1 -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)
apply_apng "$src" "$fetched"
rm -rf "$dest/work" "$apt_dir"
