#!/usr/bin/env bash
# The npm package's benchmark (a script, not a test): every frame of the
# benchmark's corpus and of ffmpeg-written 640x480, 720p and 1080p
# animations, decoded from Node by the package on one thread, by ffmpeg
# spawned from Node, and by the C library doing what the package does
# (bindings/node/bench/versus-ffmpeg.mjs).
#
# Usage: bench-node.sh [BUILD-DIR] [ROUNDS]   (default build-bench, 7 rounds)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-package.sh

bash scripts/setup.sh build bench node
dir=${1:-build-bench}
rounds=${2:-7}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZOETRA_BUILD_BENCH=ON -DZOETRA_BUILD_TOOLS=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" >/dev/null
build=$(cd "$dir" && pwd)
work=$build/node-bench

node_package "$build" "$work"
node_host_program bindings/node/bench/decode_all.c "$work/decode_all"
mkdir -p "$work/files"
[ -s "$work/files/e-tiny-frames.png" ] || "$build/bench/zoetra_write_corpus" "$work/files" >/dev/null
bash bench/ffmpeg_files.sh "$work/files"
cp bindings/node/bench/versus-ffmpeg.mjs "$work/package/versus-ffmpeg.mjs"
# Pinned to the first four processors the script may use, as
# bench/versus_ffmpeg.sh pins its runs: ffmpeg decodes with its frame
# threads on them, the package on one thread of the pool.
mapfile -t usable < <(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ if (NF == 2) for (i = $1; i <= $2; i++) print i; else print $1 }')
pinned=$(IFS=,; echo "${usable[*]:0:4}")
echo "bench-node: pinned to processors $pinned"
cd "$work/package"
taskset -c "$pinned" node versus-ffmpeg.mjs "$work/decode_all" "$rounds" "$work"/files/*.png
