#!/usr/bin/env bash
# Measures how deep each fuzz target reaches: builds both with
# ZOETRA_FUZZ_DEPTH (in build-fuzz-depth), runs them side by side for the
# same time with the same number of workers, each from the seed corpus into
# a corpus of its own, and prints per target: executions, the share that
# open, that decode at least two and four frames, and the distinct
# frame-assembly states reached. Workers go on after a finding (libFuzzer's
# fork mode); each finding is left in build-fuzz-depth/artifacts.
#
# Usage: fuzz-depth.sh [SECONDS] [WORKERS]   (default 600 s, 1 worker each)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
workers=${2:-1}
dir=build-fuzz-depth

bash scripts/setup.sh build fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZOETRA_BUILD_FUZZ=ON -DZOETRA_FUZZ_DEPTH=ON -DZOETRA_BUILD_TESTS=OFF -DZOETRA_BUILD_TOOLS=OFF \
  "-DZOETRA_DEPS_DIR=${ZOETRA_DEPS_DIR:-$PWD/build/_deps}" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target zoetra_fuzz zoetra_fuzz_frames zoetra_fuzz_corpus

# Each target runs in a directory of its own, where libFuzzer keeps its
# workers' files.
run() {  # TARGET NAME EXTRA-OPTIONS...
  local target=$1 name=$2 base=$PWD/$dir
  shift 2
  rm -rf "$base/depth-$name" "$base/run-$name"
  mkdir -p "$base/depth-$name" "$base/run-$name" "$base/corpus-$name" "$base/artifacts"
  (cd "$base/run-$name" &&
    ZOETRA_FUZZ_DEPTH_DIR="$base/depth-$name" "$base/fuzz/$target" \
      -max_total_time="$seconds" -close_fd_mask=3 -fork="$workers" -ignore_crashes=1 \
      -artifact_prefix="$base/artifacts/$name-" "$@" "$base/corpus-$name" "$base/fuzz/seeds" \
      >"$base/$name.log" 2>&1) || true
}
touch "$dir/run-started"
run zoetra_fuzz bytes "-dict=$PWD/fuzz/png.dict" &
run zoetra_fuzz_frames frames -max_len=65536 &
wait

summary() {  # NAME
  cat "$dir/depth-$1"/*.depth | awk -v name="$1" '
    $1 == "executions" { e += $2 } $1 == "opened" { o += $2 }
    $1 == "frames2" { f2 += $2 } $1 == "frames4" { f4 += $2 }
    $1 == "states" { for (i = 2; i <= NF; i++) s[$i] = 1 }
    END {
      n = 0; for (k in s) n++
      if (e == 0) e = 1
      printf "%-8s %12d %8.1f %% %8.1f %% %8.1f %% %8d\n", name, e, 100 * o / e, 100 * f2 / e, 100 * f4 / e, n
    }'
}
echo "fuzz depth: ${seconds} s, ${workers} worker(s) per target"
printf "%-8s %12s %10s %10s %10s %8s\n" target executions opened "≥2 frames" "≥4 frames" states
summary bytes
summary frames
findings=$(find "$dir/artifacts" -type f -newer "$dir/run-started" | wc -l)
echo "findings in this run: $findings (in $dir/artifacts)"
