#!/usr/bin/env bash
# Cross-builds zoetra.dll, the zoetra tool and the test suite with mingw-w64
# for 64-bit and 32-bit Windows and runs them under Wine: the whole suite
# through CTest (64-bit under wine64, 32-bit under 32-bit Wine), then the
# calling-convention host and the tool against the Linux build on the same
# files (tests/windows/compare_with_linux.sh).
#
# Usage: test-windows.sh
# Build folders: build-win64, build-win32, build-wine (the Wine prefix). The
# Linux build is ZOETRA_LINUX_BUILD (default build); its libpng source is
# shared through ZOETRA_DEPS_DIR (default <Linux build>/_deps).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh build windows
jobs=$(nproc)
linux=${ZOETRA_LINUX_BUILD:-$root/build}
deps=${ZOETRA_DEPS_DIR:-$linux/_deps}
started=$SECONDS
stage() { echo "test-windows: $* ($((SECONDS - started)) s)"; }

# Wine: a prefix of our own, quiet, and without the Mono and Gecko installers
# that a first start would otherwise offer. A prefix made before 32-bit Wine
# was installed has an empty syswow64, where every 32-bit program fails to
# find kernel32.dll, and wineboot does not repair it: it is made afresh.
export WINEPREFIX=$root/build-wine/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ -f "$WINEPREFIX/system.reg" ] &&
   ! ls "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" >/dev/null 2>&1; then
  stage "the Wine prefix lacks 32-bit support; making it afresh"
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  stage "creating the Wine prefix"
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
fi

# The suites start many short Wine programs side by side. A wineserver that
# exits as the last program ends races the next program's start ("wine
# client error: recvmsg: Connection reset by peer", a test failed in 0.01 s
# on two busy cores), so one server stays up for the whole stage. Its
# services start here, on /dev/null: started by a test, they would hold that
# test's output open for as long as the server lives.
/usr/lib/wine/wineserver -p
/usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT

# The Linux programs the Windows ones are compared with.
stage "Linux programs to compare with"
cmake -S . -B "$linux" -DCMAKE_BUILD_TYPE=Release -DZOETRA_BUILD_TESTS=ON \
      -DZOETRA_BUILD_TOOLS=ON -DZOETRA_DEPS_DIR="$deps" >/dev/null
cmake --build "$linux" -j "$jobs" --target zoetra_tool zoetra_calling_host zoetra_write_fixture_set

for bits in 64 32; do
  if [ "$bits" = 64 ]; then triple=x86_64-w64-mingw32; else triple=i686-w64-mingw32; fi
  toolchain=$root/cmake/toolchains/$triple.cmake
  build=build-win$bits
  # A build folder reads its toolchain file on its first configure only;
  # naming it again makes CMake report a variable the project did not use.
  toolchain_args=()
  [ -f "$build/CMakeCache.txt" ] || toolchain_args=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")

  # GoogleTest for the target, from the sources Debian ships.
  gtest=$root/$build/gtest
  if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    stage "building GoogleTest for $triple"
    cmake -S /usr/src/googletest -B "$build/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
          -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
    cmake --build "$build/gtest-build" -j "$jobs" >/dev/null
    cmake --install "$build/gtest-build" >/dev/null
  fi

  # Every option the stage relies on is given, so that a cache left with
  # tests or tools off cannot switch them off here.
  stage "$bits-bit build"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "${toolchain_args[@]}" \
        -DZOETRA_BUILD_TESTS=ON -DZOETRA_BUILD_TOOLS=ON -DZOETRA_DEPS_DIR="$deps" \
        -DGTest_DIR="$gtest/lib/cmake/GTest" -DZOETRA_LINUX_BUILD="$linux" >/dev/null
  cmake --build "$build" -j "$jobs"
  stage "$bits-bit suite under Wine"
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"
done
stage "done: both DLLs, their suites, the host and the tool compared with Linux"
