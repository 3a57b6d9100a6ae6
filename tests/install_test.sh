#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds the example host
# against it twice, with CMake's find_package(zoetra) and with pkg-config,
# then runs both and the installed tool on the installed sample.
#
# Usage: install_test.sh BUILD-DIR SOURCE-DIR
set -euo pipefail
build=${1:?usage: install_test.sh BUILD-DIR SOURCE-DIR}
source=${2:?usage: install_test.sh BUILD-DIR SOURCE-DIR}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

libdir=$(dirname "$(find "$prefix" -name libzoetra.so -print -quit)")
[ -n "$libdir" ] || fail "libzoetra.so is not installed"
[ "$(readlink "$libdir/libzoetra.so")" = libzoetra.so.1 ] || fail "libzoetra.so does not point to libzoetra.so.1"
[ -f "$libdir/$(readlink "$libdir/libzoetra.so.1")" ] || fail "libzoetra.so.1 points nowhere"
# Pipes end in readers that read to the end (grep >/dev/null, not grep -q):
# under pipefail a reader that quits early fails the pipe through SIGPIPE.
objdump -p "$libdir/libzoetra.so.1" | grep 'SONAME *libzoetra.so.1$' >/dev/null || fail "SONAME is not libzoetra.so.1"
[ -f "$prefix/include/zoetra.h" ] || fail "zoetra.h is not installed"
[ -f "$prefix/share/zoetra/sample.png" ] || fail "the sample is not installed"
sample="$(cd "$prefix/share/zoetra" && pwd -P)/sample.png"

# Hosts link libzoetra alone: neither libpng nor an internal target may
# appear in the package's link interface.
if grep -rqiE 'png|zlib|zoetra_core|INTERFACE_LINK_LIBRARIES' "$libdir/cmake/zoetra"; then
  fail "the CMake package leaks a link dependency"
fi
if grep -E '^(Requires|Libs)' "$libdir/pkgconfig/zoetra.pc" | grep -ivE '^Libs: -L\$\{libdir\} -lzoetra$' >/dev/null; then
  fail "zoetra.pc leaks a dependency"
fi

# Clean, absolute paths of the install prefix (no .../pkgconfig/../..).
flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs zoetra)
flags=$(echo $flags)
[ "$flags" = "-I$prefix/include -L$libdir -lzoetra" ] || fail "zoetra.pc gives: $flags"

check_output() {
  local output=$1 how=$2
  grep -qx 'width 96 height 64 pitch 384 frames 10' <<<"$output" || fail "$how: wrong geometry"
  [ "$(grep -c '^pass 1 frame' <<<"$output")" -eq 10 ] || fail "$how: not 10 frames in the first pass"
  grep -qx 'pass 2 frame 10 pts 1490000' <<<"$output" || fail "$how: the rewound pass does not end at 1490000"
}

cmake -S "$source/examples" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
check_output "$("$work/cmake-build/play" "$sample" 2>"$work/log")" "find_package build"
# The library's trace lines reach the host's log, its output holds the report only.
[ "$(grep -c "^$work/cmake-build/play: zoetra:   apiApngReadNextFrame  pts = " "$work/log")" -eq 20 ] ||
  fail "the trace lines did not reach the example's log"

# The real-time player is built wherever SDL2's development files are; with
# SDL's dummy video driver it plays the sample for a moment and quits.
if pkg-config --exists sdl2; then
  [ -x "$work/cmake-build/player" ] || fail "the SDL2 player was not built"
  SDL_VIDEODRIVER=dummy "$work/cmake-build/player" --seconds 0.5 "$sample" ||
    fail "the SDL2 player did not play the sample"
fi

cp "$source/examples/play.c" "$source/examples/Makefile" "$work/"
PKG_CONFIG_PATH="$libdir/pkgconfig" make -s -C "$work" play >/dev/null
check_output "$("$work/play" "$sample")" "pkg-config build"

# The installed tool finds the installed sample beside itself.
"$prefix/bin/zoetra" info --sample | grep "^$sample\$" >/dev/null || fail "the installed tool does not find the installed sample"
echo "install_test: installed, built and ran the example with find_package and pkg-config"
