#!/usr/bin/env bash
# Builds the decoder, libpng and the tests with AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer and runs the whole test
# suite under them; then the thread tests under ThreadSanitizer.
#
# ZOETRA_DEPS_DIR, if set, is where the patched libpng source is kept
# (default: the presets' choice, build/_deps).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build
jobs=$(nproc)
deps=()
if [ -n "${ZOETRA_DEPS_DIR:-}" ]; then deps=("-DZOETRA_DEPS_DIR=$ZOETRA_DEPS_DIR"); fi

cmake --preset asan "${deps[@]}" >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

cmake --preset tsan "${deps[@]}" >/dev/null
cmake --build --preset tsan -j "$jobs" --target zoetra_api_tests
# Every decoded frame prints a trace line and libpng reports damaged files on
# stderr; they are shown only if the test fails.
log=build-tsan/threads.log
if ! TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    build-tsan/tests/zoetra_api_tests --gtest_filter='Threads.*:WorkerThreads.*' >"$log" 2>&1; then
  grep -v -e 'apiApngReadNextFrame  pts = ' -e '^libpng ' "$log" | tail -80 >&2
  echo "test-sanitizers: the thread test failed under ThreadSanitizer (log: $log)" >&2
  exit 1
fi
grep -h '^threads:' "$log"
echo "test-sanitizers: ASan+UBSan suite and TSan thread test passed"
