#!/usr/bin/env bash
# The Python module's benchmark (bench/python_bench.py): Release build with
# the benchmark's corpus writer, the library installed into a private
# prefix, the module pip-installed into a fresh --system-site-packages venv
# of Debian's Python; then every frame of the bench corpus and of three
# ffmpeg-written APNGs as numpy arrays, by the module, by Pillow and by
# ffmpeg spawned from Python, and eight files on eight threads.
#
# Usage: bench-python.sh [BUILD-DIR] [ROUNDS]   (default build-bench, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh build bench python
dir=${1:-build-bench}
rounds=${2:-5}

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZOETRA_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target zoetra zoetra_tool zoetra_write_corpus >/dev/null
dir=$(cd "$dir" && pwd)
work=$dir/python-bench
rm -rf "$work/prefix" "$work/venv" "$work/source"
mkdir -p "$work/corpus"
cmake --install "$dir" --prefix "$work/prefix" >/dev/null
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
cp -r bindings/python "$work/source"
rm -rf "$work/source/build" "$work/source/src/"*.egg-info
PKG_CONFIG_PATH=$(dirname "$(find "$work/prefix" -name zoetra.pc -print -quit)") \
  "$work/venv/bin/python" -m pip install --quiet "$work/source"
"$dir/bench/zoetra_write_corpus" "$work/corpus" >/dev/null

cd "$work"
"$work/venv/bin/python" "$root/bench/python_bench.py" --tool "$dir/bin/zoetra" --rounds "$rounds" \
  --ffmpeg-dir "$work/ffmpeg" "$work"/corpus/*.png
