#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every package of the whole run, before any of it starts.
bash scripts/setup.sh build gstreamer vlc qt gdk-pixbuf windows fuzz python node
jobs=$(nproc)

# The options the run relies on are given each time, so that a cache left
# with tests or tools off cannot switch them off; CTest fails on no tests.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZOETRA_BUILD_TESTS=ON -DZOETRA_BUILD_TOOLS=ON \
      -DZOETRA_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" -LE realtime
# VLC plays in real time and, on a busy machine, can skip a picture whose
# successor is already due: its playback tests (label realtime, each run
# alone) get up to three tries, as the package build gives them.
ctest --test-dir build --output-on-failure -L realtime --repeat until-pass:3

# The Python module, pip-installed into a fresh venv against this build's
# library, and its pytest suite, alone on the machine for its threads test.
bash scripts/test-python.sh build

# The npm package (bindings/node) built against this build's library and
# tested with node's own test runner.
bash scripts/test-node.sh build

# The Windows DLL, cross-built and tested under Wine, sharing the libpng
# source fetched above.
bash scripts/test-windows.sh

# The whole suite under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer, the thread test under ThreadSanitizer, then both fuzz
# targets side by side for a minute each from the seed corpus.
bash scripts/test-sanitizers.sh
bash scripts/fuzz.sh 60

# The Debian packages in fresh Debian roots (as root: debootstrap, chroot)
# and the Windows archives under Wine, where the setup stage packages was
# installed (bash scripts/setup.sh packages).
if bash scripts/setup.sh --check packages; then
  if [ "$(id -u)" -eq 0 ]; then
    bash scripts/check-packages.sh
  else
    echo "test: the packages' fresh-root check needs root; skipped"
  fi
  bash scripts/windows-archive.sh
else
  echo "test: the packages' checks are skipped (bash scripts/setup.sh packages sets them up)"
fi

echo
bash scripts/report-libraries.sh build
# Every build embeds the pinned libpng1.6 source: a newer Debian revision
# (a security fix) fails the run until the pin moves to it.
bash scripts/libpng-pin.sh check
echo "test: every suite passed"
