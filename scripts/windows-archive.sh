#!/usr/bin/env bash
# Makes the Windows archives dist/zoetra-VERSION-win64.zip and -win32.zip,
# cross-built with mingw-w64 as the Windows stage builds, and checks them
# under Wine. Each holds:
#   bin/zoetra.dll, bin/zoetra.exe (the tool), share/zoetra/sample.png
#   lib/libzoetra.dll.a (the import library), lib/zoetra.def,
#   lib/cmake/zoetra/ (find_package(zoetra) for MinGW builds)
#   include/zoetra.h, examples/ (a host linking the DLL, one loading it)
#   LICENSE.txt, licenses/ (libpng, libdeflate, zlib and the mingw-w64 and
#   GCC runtime parts built into the DLL and the tool), README-windows.txt
# The check unpacks each archive, builds examples/play.c against its header
# and import library (with gcc, and with CMake's find_package), and runs
# that host and the tool under Wine beside the Linux build's: their output
# and the frames the tool writes must be the same.
#
# Usage: windows-archive.sh
# Build folders: build-win64-archive, build-win32-archive, build-wine (the
# Wine prefix, shared with scripts/test-windows.sh). The Linux build is
# ZOETRA_LINUX_BUILD (default build); the libpng source is shared through
# ZOETRA_DEPS_DIR (default <Linux build>/_deps).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh build windows packages
jobs=$(nproc)
linux=${ZOETRA_LINUX_BUILD:-$root/build}
deps=${ZOETRA_DEPS_DIR:-$linux/_deps}
version=$(sed -n 's/^#define ZOETRA_VERSION_STRING "\(.*\)"$/\1/p' include/zoetra.h)
# Every file in the archives carries the time of the commit they are made from.
epoch=$(git log -1 --format=%ct)
fail() { echo "windows-archive: $*" >&2; exit 1; }
# Most steps are quiet: a failing one is named.
trap 'echo "windows-archive: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

export WINEPREFIX=$root/build-wine/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ] ||
   ! ls "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" >/dev/null 2>&1; then
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
fi

# One wineserver for all the programs run here (see test-windows.sh).
/usr/lib/wine/wineserver -p
/usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT

# The Linux tool and host the archives' programs are compared with.
cmake -S . -B "$linux" -DCMAKE_BUILD_TYPE=Release -DZOETRA_BUILD_TOOLS=ON \
      -DZOETRA_DEPS_DIR="$deps" >/dev/null
cmake --build "$linux" -j "$jobs" --target zoetra_tool >/dev/null
check=$root/build-windows-archive-check
rm -rf "$check"
# Both sides run in <side>/run, so that they print the same relative paths.
mkdir -p "$check/linux/run"
cc -O2 -I include examples/play.c -L "$linux/lib" -lzoetra -Wl,-rpath,"$linux/lib" -o "$check/linux/play"
cp "$linux/share/zoetra/sample.png" "$check/sample.png"
# The hosts' trace lines (standard error) start with the program's own name.
host_log() { tr -d '\r' | sed 's/^[^ ]*: zoetra: /zoetra: /'; }
(cd "$check/linux/run" && ../play ../../sample.png >play.out 2>play.raw && host_log <play.raw >play.err &&
 "$linux/bin/zoetra" info ../../sample.png >info.out && "$linux/bin/zoetra" frames ../../sample.png frames >frames.out)

mkdir -p dist
for bits in 64 32; do
  if [ "$bits" = 64 ]; then triple=x86_64-w64-mingw32 wine=/usr/lib/wine/wine64
  else triple=i686-w64-mingw32 wine=/usr/lib/wine/wine; fi
  build=build-win$bits-archive
  toolchain_args=()
  [ -f "$build/CMakeCache.txt" ] || toolchain_args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$triple.cmake")
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "${toolchain_args[@]}" -DZOETRA_BUILD_TESTS=OFF \
        -DZOETRA_BUILD_TOOLS=ON -DZOETRA_DEPS_DIR="$deps" >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null

  name=zoetra-$version-win$bits
  stage=$root/$build/archive/$name
  rm -rf "$root/$build/archive"
  cmake --install "$build" --prefix "$stage" --strip >/dev/null
  # The .pc file names the staging folder: of no use on another machine.
  rm -rf "$stage/lib/pkgconfig"
  cp "$build/src/zoetra.def" "$stage/lib/"  # written from the header by the build
  mkdir -p "$stage/examples" "$stage/licenses"
  cp examples/play.c examples/win_play.c "$stage/examples/"
  cp LICENSE "$stage/LICENSE.txt"
  cp "$deps/libpng/LICENSE" "$stage/licenses/libpng.txt"
  cp "$deps/libdeflate/COPYING" "$stage/licenses/libdeflate.txt"
  cp /usr/share/doc/libz-mingw-w64-dev/copyright "$stage/licenses/zlib.txt"
  cp /usr/share/doc/mingw-w64-common/copyright "$stage/licenses/mingw-w64-runtime.txt"
  cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/gcc-runtime.txt"
  sed "s/@VERSION@/$version/g; s/@BITS@/$bits/g" scripts/README-windows.txt.in >"$stage/README-windows.txt"
  find "$stage" -exec touch -h -d "@$epoch" {} +
  rm -f "dist/$name.zip"
  (cd "$root/$build/archive" && find "$name" -type f | LC_ALL=C sort | zip -X -q "$root/dist/$name.zip" -@)

  # The check, from the archive alone.
  unpacked=$check/win$bits
  mkdir -p "$unpacked"
  unzip -q "dist/$name.zip" -d "$unpacked"
  top=$unpacked/$name
  "$triple-gcc" -O2 -I "$top/include" "$top/examples/play.c" -L "$top/lib" -lzoetra -o "$top/bin/play.exe"
  cmake -S examples -B "$unpacked/cmake-example" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$triple.cmake" -Dzoetra_DIR="$top/lib/cmake/zoetra" >/dev/null
  cmake --build "$unpacked/cmake-example" >/dev/null
  cp "$unpacked/cmake-example/play.exe" "$top/bin/play-cmake.exe"
  mkdir -p "$unpacked/run"
  (cd "$unpacked/run" && "$wine" "$top/bin/play.exe" ../../sample.png 2>play.raw | tr -d '\r' >play.out &&
   "$wine" "$top/bin/play-cmake.exe" ../../sample.png 2>play-cmake.raw | tr -d '\r' >play-cmake.out &&
   host_log <play.raw >play.err && host_log <play-cmake.raw >play-cmake.err &&
   "$wine" "$top/bin/zoetra.exe" info ../../sample.png | tr -d '\r' >info.out &&
   "$wine" "$top/bin/zoetra.exe" frames ../../sample.png frames | tr -d '\r' >frames.out) ||
    fail "win$bits: the archive's programs fail under Wine"
  cp "$check/linux/run/play.out" "$check/linux/run/play-cmake.out"
  cp "$check/linux/run/play.err" "$check/linux/run/play-cmake.err"
  for out in play.out play.err play-cmake.out play-cmake.err info.out frames.out; do
    cmp -s "$check/linux/run/$out" "$unpacked/run/$out" ||
      fail "win$bits: $out differs from Linux: $(diff "$check/linux/run/$out" "$unpacked/run/$out" | head -n 5)"
  done
  diff -r -q "$check/linux/run/frames" "$unpacked/run/frames" >/dev/null ||
    fail "win$bits: the frames differ from Linux: $(diff -r -q "$check/linux/run/frames" "$unpacked/run/frames" | head -n 3)"
  echo "windows-archive: dist/$name.zip ($(du -k "dist/$name.zip" | cut -f1) KiB," \
       "$(unzip -Z1 "dist/$name.zip" | wc -l) files): its host and tool under Wine match Linux" \
       "($(grep -c '^pass' "$check/linux/run/play.out") frames played, $(find "$check/linux/run/frames" -type f | wc -l) written)"
done
