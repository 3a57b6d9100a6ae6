#!/usr/bin/env bash
# Builds Zoetra in Release with the benchmark and runs it once: Zoetra's
# playthrough of each generated file and of ffmpeg's files against the
# libpng-only floor and the inflater's own time, B,G,R,A delivery, rewind,
# pre-roll, total time, each fixed layout against the file's own,
# allocations and memory; then Zoetra on one thread and on four beside
# ffmpeg on one thread and on its own, on ffmpeg's files; then each
# plugin's cost a frame in its framework, against the plugins that
# converted frames themselves.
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
# ffmpeg's files join the corpus's in the playthrough tables.
bash bench/ffmpeg_files.sh "$dir/versus-ffmpeg"
"$dir/bench/zoetra_bench" "$dir/versus-ffmpeg"/*.png
echo
bash bench/versus_ffmpeg.sh "$dir/bin/zoetra" "$dir/versus-ffmpeg"
bash bench/plugins.sh "$dir"
