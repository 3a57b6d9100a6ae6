#!/usr/bin/env bash
# Builds both libFuzzer targets with clang (ASan and UBSan on) and runs them
# side by side for a bounded time from the seed corpus the build writes:
#   zoetra_fuzz         byte-level mutation, corpus in build-fuzz/corpus
#   zoetra_fuzz_frames  chunk-level mutation with the frame model, corpus in
#                       build-fuzz/corpus-frames
# Prints each target's executions and corpus size. A finding fails the run
# and leaves its input in build-fuzz/artifacts (named bytes-… or frames-…).
#
# Usage: fuzz.sh [SECONDS]   (default 90, for each target)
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
cmake --build build-fuzz -j "$jobs" --target zoetra_fuzz zoetra_fuzz_frames zoetra_fuzz_corpus

mkdir -p build-fuzz/corpus build-fuzz/corpus-frames build-fuzz/artifacts
# The decoder's libpng warnings go to stderr; -close_fd_mask=3 keeps them
# (and the trace lines) out of the fuzzers' reports.
run() {  # NAME TARGET CORPUS EXTRA-OPTIONS...
  local name=$1 target=$2 corpus=$3
  shift 3
  "build-fuzz/fuzz/$target" -max_total_time="$seconds" -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/$name-" "$@" "$corpus" build-fuzz/fuzz/seeds \
    >"build-fuzz/fuzz-$name.log" 2>&1
}
declare -A corpus=([bytes]=build-fuzz/corpus [frames]=build-fuzz/corpus-frames)
declare -A pid
run bytes zoetra_fuzz "${corpus[bytes]}" -dict=fuzz/png.dict &
pid[bytes]=$!
run frames zoetra_fuzz_frames "${corpus[frames]}" -max_len=65536 &
pid[frames]=$!
status=0
for name in bytes frames; do
  result=0
  wait "${pid[$name]}" || result=$?
  log=build-fuzz/fuzz-$name.log
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz $name: ${executions:-?} executions in ${seconds} s; corpus $(find "${corpus[$name]}" -type f | wc -l) files"
  if [ "$result" -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|runtime error|broken promise|Test unit written' "$log" >&2 || tail -40 "$log" >&2
    status=$result
  fi
done
exit "$status"
