#!/usr/bin/env bash
# Builds Zoetra's Debian source package and binary packages into dist/
# (ZOETRA_DIST_DIR when set):
#   dist/*.deb         the packages to install (apt-get install ./dist/*.deb)
#   dist/debug/        their -dbgsym packages
#   dist/source/       the source package (.dsc, zoetra_V.orig.tar.xz, the
#                      component zoetra_V.orig-libpng.tar.xz, the Debian
#                      tarball), the .buildinfo and .changes
#   dist/lintian.txt   lintian's report on all of them
# It fails on any lintian error.
#
# The source is the work tree's tracked files as they are (debian/ apart).
# The component libpng holds Debian's libpng1.6 source at the version that
# cmake/libpng-pin pins for every build, downloaded once into
# ZOETRA_PACKAGE_CACHE (default ~/.cache/zoetra) and checked against the
# pinned SHA-256; the package build itself needs no network.
#
# Usage: package.sh [--source-only]
#   --source-only  make dist/source/ only (the fresh-root check builds the
#                  binary packages from it)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() {
  echo "usage: package.sh [--source-only]"
  echo "  --source-only  make dist/source/ only: the source package, no binary packages"
}
source_only=
case $# in
  0) ;;
  1) case $1 in
       --source-only) source_only=1 ;;
       -h | --help) usage; exit 0 ;;
       *) echo "package: unknown option $1" >&2; usage >&2; exit 2 ;;
     esac ;;
  *) echo "package: one option at most" >&2; usage >&2; exit 2 ;;
esac

if [ -n "$source_only" ]; then
  bash scripts/setup.sh build packages
else
  bash scripts/setup.sh build gstreamer vlc qt gdk-pixbuf python packages
fi

fail() { echo "package: $*" >&2; exit 1; }

version=$(sed -n 's/^#define ZOETRA_VERSION_STRING "\(.*\)"$/\1/p' include/zoetra.h)
debian_version=$(dpkg-parsechangelog -S Version)
[ "${debian_version%-*}" = "$version" ] ||
  fail "debian/changelog's newest entry is $debian_version, the header says $version: add an entry (dch -v $version-1)"

# shellcheck source=../cmake/libpng-pin
. cmake/libpng-pin
cache=${ZOETRA_PACKAGE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zoetra}/libpng1.6_$LIBPNG_DEBIAN_VERSION
dsc_name=libpng1.6_$LIBPNG_DEBIAN_VERSION.dsc
pinned() { [ -f "$cache/$dsc_name" ] && [ "$(sha256sum <"$cache/$dsc_name" | cut -d' ' -f1)" = "$LIBPNG_DSC_SHA256" ]; }
if ! pinned; then
  echo "package: downloading Debian's libpng1.6 $LIBPNG_DEBIAN_VERSION source once into $cache" >&2
  rm -rf "$cache.part"
  bash scripts/fetch-libpng-apng.sh --download-only "$LIBPNG_DEBIAN_VERSION" "$cache.part"
  rm -rf "$cache"
  mv "$cache.part" "$cache"
  pinned || fail "$cache/$dsc_name has SHA-256 $(sha256sum <"$cache/$dsc_name" | cut -d' ' -f1)," \
                 "cmake/libpng-pin pins $LIBPNG_DSC_SHA256"
fi

dist=${ZOETRA_DIST_DIR:-$root/dist}
work=$dist/build
# Its own results only: the Windows archives may be there too.
rm -rf "$dist"/*.deb "$dist/debug" "$dist/source" "$work" "$dist/lintian.txt" "$dist/build.log"
mkdir -p "$work" "$dist/source" "$dist/debug"

# The tarballs are made the same way every time: the tracked files as the
# work tree has them (a stash commit holds uncommitted changes; HEAD when
# there are none), names sorted, fixed owners and times.
snapshot=$(git stash create)
git archive --format=tar --prefix="zoetra-$version/" "${snapshot:-HEAD}" -- . ':(exclude)debian' |
  xz -6 -T1 >"$work/zoetra_$version.orig.tar.xz"
tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner \
    --transform="s,^libpng1.6_$LIBPNG_DEBIAN_VERSION,libpng," \
    -C "$(dirname "$cache")" -cf - "$(basename "$cache")" | xz -6 -T1 >"$work/zoetra_$version.orig-libpng.tar.xz"

tree=$work/zoetra-$version
mkdir -p "$tree/libpng"
tar -xJf "$work/zoetra_$version.orig.tar.xz" -C "$tree" --strip-components=1
tar -xJf "$work/zoetra_$version.orig-libpng.tar.xz" -C "$tree/libpng" --strip-components=1
git archive --format=tar "${snapshot:-HEAD}" debian | tar -xf - -C "$tree"

if [ -n "$source_only" ]; then
  (cd "$tree" && dpkg-source -b .) >"$dist/build.log" 2>&1 ||
    { tail -n 30 "$dist/build.log" >&2; fail "dpkg-source failed ($dist/build.log)"; }
  mv "$work"/*.dsc "$work"/*.tar.* "$dist/source/"
  rm -rf "$work"
  echo "package: source package in $dist/source/"
  exit 0
fi

echo "package: building (log in $dist/build.log)" >&2
# The system's own tools, as on Debian's build machines: an interpreter of
# another Python earlier on the PATH (pyenv's, say) is not the one the
# package is built and tested for.
(cd "$tree" && PATH=/usr/sbin:/usr/bin:/sbin:/bin DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
   dpkg-buildpackage -us -uc) \
  >"$dist/build.log" 2>&1 ||
  { tail -n 30 "$dist/build.log" >&2; fail "dpkg-buildpackage failed ($dist/build.log)"; }

# lintian exits 1 on errors and 2 when it could not check.
lintian_status=0
lintian --info --display-level '>=pedantic' "$work"/*.changes >"$dist/lintian.txt" 2>&1 ||
  lintian_status=$?
mv "$work"/*-dbgsym_*.deb "$dist/debug/"
mv "$work"/*.deb "$dist/"
mv "$work"/*.dsc "$work"/*.tar.* "$work"/*.buildinfo "$work"/*.changes "$dist/source/"
rm -rf "$work"

echo "package: lintian ($dist/lintian.txt):"
grep -E '^[EWIPX]: ' "$dist/lintian.txt" | sort | uniq -c | sed 's/^/  /' || echo "  no tags"
case $lintian_status in
  0) ;;
  1) fail "lintian reports errors" ;;
  *) fail "lintian could not check the packages: $(grep -v '^running with root' "$dist/lintian.txt" | head -n 3)" ;;
esac
for deb in "$dist"/*.deb; do
  echo "  $(basename "$deb"): $(du -k "$deb" | cut -f1) KiB"
done
