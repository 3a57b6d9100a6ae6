#!/usr/bin/env bash
# Builds the libFuzzer target with clang (ASan and UBSan on) and runs it
# for a bounded time from the seed corpus the build writes, keeping what it
# finds in build-fuzz/corpus; prints executions and corpus size. A finding
# fails the run and leaves its input in build-fuzz/artifacts.
#
# Usage: fuzz.sh [SECONDS]   (default 90)
# ZOETRA_DEPS_DIR, if set, is where the patched libpng source is kept
# (default build/_deps, as for the presets).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-90}
jobs=$(nproc)

bash scripts/setup.sh build fuzz

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZOETRA_BUILD_FUZZ=ON -DZOETRA_BUILD_TESTS=OFF -DZOETRA_BUILD_TOOLS=OFF \
  "-DZOETRA_DEPS_DIR=${ZOETRA_DEPS_DIR:-$PWD/build/_deps}" >/dev/null
cmake --build build-fuzz -j "$jobs" --target zoetra_fuzz zoetra_fuzz_corpus

mkdir -p build-fuzz/corpus build-fuzz/artifacts
log=build-fuzz/fuzz.log
# The decoder's libpng warnings go to stderr; -close_fd_mask=3 keeps them
# (and the trace lines) out of the fuzzer's report.
status=0
build-fuzz/fuzz/zoetra_fuzz -max_total_time="$seconds" -close_fd_mask=3 -print_final_stats=1 \
  -dict=fuzz/png.dict -artifact_prefix=build-fuzz/artifacts/ \
  build-fuzz/corpus build-fuzz/fuzz/seeds >"$log" 2>&1 || status=$?

executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "fuzz: ${executions:-?} executions in ${seconds} s; corpus $(find build-fuzz/corpus -type f | wc -l) files"
if [ "$status" -ne 0 ]; then
  grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" >&2 || tail -40 "$log" >&2
  exit "$status"
fi
