#!/usr/bin/env bash
# Builds Zoetra in Release with the benchmark and runs it once: Zoetra's
# playthrough of each generated file against the libpng-only floor, B,G,R,A
# delivery, rewind, pre-roll, total time, each fixed layout against the
# file's own, allocations and memory; then Zoetra on one thread and on four
# beside ffmpeg, on files ffmpeg writes; then each plugin's cost a frame in
# its framework, against the plugins that converted frames themselves.
#
# Usage: bench.sh [BUILD-DIR]   (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh build bench gstreamer vlc qt gdk-pixbuf
dir=${1:-build-bench}

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZOETRA_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target zoetra_bench zoetra_tool gstzoetra zoetra_vlc \
  zoetra_qt6_imageformat zoetra_pixbuf_uninstalled zoetra_plugin_bench_files \
  zoetra_plugin_bench_gst zoetra_plugin_bench_vlc zoetra_plugin_bench_qt zoetra_plugin_bench_pixbuf
"$dir/bench/zoetra_bench"
echo
bash bench/versus_ffmpeg.sh "$dir/bin/zoetra" "$dir/versus-ffmpeg"
bash bench/plugins.sh "$dir"
