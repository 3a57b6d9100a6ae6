#!/usr/bin/env bash
# Cross-builds zoetra.dll with mingw-w64 and tests it under Wine:
#  - 64-bit: the DLL, GoogleTest built from Debian's sources for the target,
#    every test suite run through CTest under wine64;
#  - 32-bit: the DLL, its export and import tables, and a host linked
#    through its import library (32-bit programs are not run: that needs the
#    32-bit Wine).
#
# Usage: test-windows.sh
# Build folders: build-win64, build-win32 (the Wine prefix lives in
# build-win64). The libpng source is shared with the Linux build through
# ZOETRA_DEPS_DIR (default build/_deps).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh build windows
jobs=$(nproc)
deps=${ZOETRA_DEPS_DIR:-$root/build/_deps}
started=$SECONDS
stage() { echo "test-windows: $* ($((SECONDS - started)) s)"; }

# Wine: a prefix of our own, quiet, and without the Mono and Gecko installers
# that a first start would otherwise offer.
export WINEPREFIX=$root/build-win64/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
mkdir -p build-win64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  stage "creating the Wine prefix"
  "$wine" wineboot -i >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
fi

# GoogleTest for the 64-bit target, from the sources Debian ships.
gtest=$root/build-win64/gtest
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  stage "building GoogleTest for x86_64-w64-mingw32"
  cmake -S /usr/src/googletest -B build-win64/gtest-build \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/x86_64-w64-mingw32.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
  cmake --build build-win64/gtest-build -j "$jobs" >/dev/null
  cmake --install build-win64/gtest-build >/dev/null
fi

# A build folder reads its toolchain file on its first configure only;
# naming it again makes CMake report a variable the project did not use.
toolchain() {  # toolchain BUILD-DIR TRIPLE: sets toolchain_args
  toolchain_args=()
  [ -f "$1/CMakeCache.txt" ] || toolchain_args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$2.cmake")
}

stage "64-bit build"
toolchain build-win64 x86_64-w64-mingw32
cmake -S . -B build-win64 -DCMAKE_BUILD_TYPE=Release "${toolchain_args[@]}" \
      -DZOETRA_DEPS_DIR="$deps" -DGTest_DIR="$gtest/lib/cmake/GTest" >/dev/null
cmake --build build-win64 -j "$jobs"
stage "64-bit tests under Wine"
ctest --test-dir build-win64 --output-on-failure -j "$jobs"

stage "32-bit build"
toolchain build-win32 i686-w64-mingw32
cmake -S . -B build-win32 -DCMAKE_BUILD_TYPE=Release "${toolchain_args[@]}" \
      -DZOETRA_DEPS_DIR="$deps" -DZOETRA_BUILD_TESTS=OFF -DZOETRA_BUILD_TOOLS=OFF >/dev/null
cmake --build build-win32 -j "$jobs" --target zoetra
cmake -DOBJDUMP=i686-w64-mingw32-objdump -DDLL=build-win32/bin/zoetra.dll \
      -P tests/windows/check_dll.cmake
# A host using the header's __stdcall declarations refers to the decorated
# names; the import library must resolve them to the plain exports.
i686-w64-mingw32-gcc -O2 -Wall -Wextra -Iinclude examples/play.c \
    build-win32/src/libzoetra.dll.a -o build-win32/play.exe
imports=$(i686-w64-mingw32-objdump -p build-win32/play.exe |
          sed -n '/DLL Name: zoetra.dll/,/^$/p' | grep -o 'apiApng[A-Za-z0-9@]*' | sort -u)
if [ -z "$imports" ] || grep -q @ <<<"$imports"; then
  echo "test-windows: the 32-bit host imports from zoetra.dll:" $imports >&2
  exit 1
fi
echo "test-windows: the 32-bit host imports" $imports
stage "done: 64-bit suite passed under Wine; 32-bit DLL tables and import library checked"
