#!/usr/bin/env bash
# The GStreamer element's cost per frame where a frame changes little: 200
# frames of 1 x 1 pixels over an 8192 x 8192 first frame (the hostile
# table's large_first_frame), pulled from filesrc and pushed from fdsrc
# into fakesink. GStreamer's scheduling log stamps each buffer as it reaches
# the sink; the cost per frame is the time from the second buffer to the
# last over the frames between, and the peak memory is the whole run's.
#
# Usage: bench-gstreamer.sh [BUILD-DIR]   (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh build gstreamer
dir=${1:-build-bench}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZOETRA_BUILD_TESTS=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target gstzoetra zoetra_make_hostile_files zoetra_limit_run
dir=$(cd "$dir" && pwd)
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
"$dir/tests/plugins/hostile/zoetra_make_hostile_files" "$files"

export GST_PLUGIN_PATH="$dir/lib/gstreamer-1.0" GST_REGISTRY="$files/registry.bin"
for source in "filesrc location=$files/large_first_frame.png" "fdsrc fd=0"; do
  GST_DEBUG=GST_SCHEDULING:5 GST_DEBUG_NO_COLOR=1 "$dir/tests/plugins/hostile/zoetra_limit_run" \
    8192 600 gst-launch-1.0 -q $source ! zoetradec ! fakesink sync=false \
    <"$files/large_first_frame.png" >/dev/null 2>"$files/log"
  awk -v source="${source%% *}" '
    /<fakesink0:sink> calling chainfunction/ {
      split($1, t, ":"); at = t[1] * 3600 + t[2] * 60 + t[3]
      if (++frames == 2) second = at
      last = at
    }
    /^limit_run: / { peak = $NF; total = $(NF - 2) }
    END {
      printf "%-8s %d frames, %.3f ms a frame after the first, %.2f s in all, peak %d MB\n",
             source, frames, (last - second) * 1000 / (frames - 2), total, peak
    }' "$files/log"
done
