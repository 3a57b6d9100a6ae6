#!/usr/bin/env bash
# The pin of the Debian libpng1.6 source that every build embeds
# (cmake/libpng-pin).
#
# Usage: libpng-pin.sh check
#          fails, naming the command that moves the pin, when Debian offers
#          a newer libpng1.6 than the pin
#        libpng-pin.sh move [VERSION]
#          pins VERSION, by default the newest Debian offers: downloads its
#          source, checks that it carries the APNG patch, and writes the
#          version and its .dsc's SHA-256 into the pin
#
# What Debian offers is what apt's package lists on this machine hold of
# libpng16-16, the library package built from libpng1.6 at the source's
# version (a rebuild's +bN suffix aside), and the version installed.
# For its test: ZOETRA_PIN_APT_CACHE replaces apt-cache,
# ZOETRA_PIN_FETCH scripts/fetch-libpng-apng.sh, ZOETRA_PIN_FILE the pin.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
apt_cache=${ZOETRA_PIN_APT_CACHE:-apt-cache}
fetch=${ZOETRA_PIN_FETCH:-$root/scripts/fetch-libpng-apng.sh}
pin=${ZOETRA_PIN_FILE:-$root/cmake/libpng-pin}
usage="usage: libpng-pin.sh check | move [VERSION]"

fail() { echo "libpng-pin: $*" >&2; exit 1; }

# shellcheck source=../cmake/libpng-pin
. "$pin"
pinned=$LIBPNG_DEBIAN_VERSION

# The newest source version apt lists or dpkg has, empty if none: the
# version lines of apt-cache policy's table, binary rebuilds' suffixes cut.
newest_offered() {
  local newest="" v
  while read -r v; do
    v=$(sed 's/+b[0-9][0-9]*$//' <<<"$v")
    if [ -z "$newest" ] || dpkg --compare-versions "$v" gt "$newest"; then newest=$v; fi
  done < <("$apt_cache" policy libpng16-16 2>/dev/null |
           sed -n 's/^ \(\*\*\*\|   \) \([^ ]*\) -\{0,1\}[0-9][0-9]*$/\2/p')
  echo "$newest"
}

case ${1:-} in
  check)
    [ "$#" -eq 1 ] || { echo "$usage" >&2; exit 2; }
    offered=$(newest_offered)
    [ -n "$offered" ] ||
      fail "apt knows no libpng16-16 version here (no package lists? apt-get update), so it cannot" \
           "tell whether the pinned libpng1.6 $pinned is Debian's newest"
    if dpkg --compare-versions "$offered" gt "$pinned"; then
      {
        echo "libpng-pin: Debian offers libpng1.6 $offered, newer than the pinned $pinned"
        echo "  ($pin): every build would embed the older source, and miss the fixes in between."
        echo "  Move the pin:  bash scripts/libpng-pin.sh move $offered"
        echo "  then add a debian/changelog entry and run the test command again."
      } >&2
      exit 1
    fi
    echo "libpng-pin: the pinned libpng1.6 $pinned is the newest Debian offers here"
    ;;
  move)
    [ "$#" -le 2 ] || { echo "$usage" >&2; exit 2; }
    version=${2:-$(newest_offered)}
    [ -n "$version" ] || fail "apt knows no libpng16-16 version here: name the version to pin"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    bash "$fetch" --download-only "$version" "$work/source"
    dsc=$work/source/libpng1.6_$version.dsc
    [ -f "$dsc" ] || fail "the download of libpng1.6 $version holds no $(basename "$dsc")"
    # Unpacked as a build would, so that a source without the APNG patch is
    # never pinned.
    bash "$fetch" "$work/tree" "$dsc" >/dev/null
    sha=$(sha256sum <"$dsc" | cut -d' ' -f1)
    sed -i -e "s/^LIBPNG_DEBIAN_VERSION=.*/LIBPNG_DEBIAN_VERSION=$version/" \
           -e "s/^LIBPNG_DSC_SHA256=.*/LIBPNG_DSC_SHA256=$sha/" "$pin"
    echo "libpng-pin: pinned libpng1.6 $version (.dsc SHA-256 $sha) in $pin, was $pinned;"
    echo "  the next configure of a build embeds it. Add a debian/changelog entry for the packages."
    ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac
