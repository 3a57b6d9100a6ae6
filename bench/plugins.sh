#!/usr/bin/env bash
# Each plugin's CPU time a frame in its framework, on a 640x480 grey+alpha
# and a 640x480 R,G,B file of whole-canvas frames: the plugins of BUILD_DIR
# against those of BEFORE, a revision whose plugins converted the file's own
# layout themselves (the last one, by default), built beside it. A frame's
# time is the difference between playing the file with LONG frames and with
# SHORT, over the frames between: a host's start and the open cancel out.
# The median of ROUNDS rounds, the two builds taking turns. VLC plays in real
# time, so its figure is CPU time too, not time spent waiting.
#
# Usage: plugins.sh BUILD_DIR [BEFORE]
#        plugins.sh --smoke BUILD_DIR   (every host once on tiny files,
#                                        BUILD_DIR's plugins only, nothing timed)
# BUILD_DIR is a Release build with the plugins and the targets of
# bench/plugins/ built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

smoke=false
if [ "${1:-}" = --smoke ]; then
  smoke=true
  shift
fi
[ "$#" -ge 1 ] || { echo "usage: plugins.sh [--smoke] BUILD_DIR [BEFORE]" >&2; exit 2; }
after=$(cd "$1" && pwd)
before_rev=${2:-696fc4528e938b7e94fd8ddd98c2bfc4245bcb77}
work="$after/plugin-bench"
mkdir -p "$work"

if $smoke; then
  short=2 long=3 rounds=1
  before=$after
  files="$work/smoke-files"
else
  short=10 long=110 rounds=5
  before="$work/before"
  files="$work/files"
  if [ ! -f "$before/CMakeCache.txt" ] || [ "$(cat "$before/revision" 2>/dev/null)" != "$before_rev" ]; then
    git -C "$root" rev-parse --verify --quiet "$before_rev^{commit}" >/dev/null ||
      { echo "plugins.sh: no revision $before_rev in $root (a clone with its history is needed)" >&2; exit 1; }
    rm -rf "$work/before-src" "$before"
    mkdir -p "$work/before-src"
    git -C "$root" archive "$before_rev" | tar -x -C "$work/before-src"
    deps=$(sed -n 's/^ZOETRA_DEPS_DIR:PATH=//p' "$after/CMakeCache.txt")
    cmake -S "$work/before-src" -B "$before" -DCMAKE_BUILD_TYPE=Release -DZOETRA_DEPS_DIR="$deps" >/dev/null
    echo "$before_rev" >"$before/revision"
  fi
  echo "building the plugins of $before_rev in $before"
  cmake --build "$before" -j "$(nproc)" --target gstzoetra zoetra_vlc zoetra_qt6_imageformat \
    zoetra_pixbuf_uninstalled >/dev/null
fi
mkdir -p "$files"
"$after/bench/plugins/zoetra_plugin_bench_files" "$files" "$short" "$long"

# run TREE HOST FILE: FRAMES CPU_US of one play, with TREE's plugin.
run() {
  local tree=$1 host=$2 file=$3
  env GST_PLUGIN_PATH="$tree/lib/gstreamer-1.0" GST_REGISTRY="$work/registry-$(basename "$tree").bin" \
    GST_REGISTRY_FORK=no VLC_PLUGIN_PATH="$tree/lib/vlc/plugins" \
    QT_PLUGIN_PATH="$tree/lib/qt6/plugins" QT_QPA_PLATFORM=offscreen \
    GDK_PIXBUF_MODULE_FILE="$tree/lib/gdk-pixbuf-2.0/loaders.cache" \
    XDG_DATA_DIRS="$tree/share:/usr/local/share:/usr/share" \
    "$after/bench/plugins/zoetra_plugin_bench_$host" "$file"
}

# per_frame TREE HOST KIND: microseconds of CPU a frame.
per_frame() {
  local tree=$1 host=$2 kind=$3 a b
  a=$(run "$tree" "$host" "$files/${kind}_$short.png")
  b=$(run "$tree" "$host" "$files/${kind}_$long.png")
  awk -v a="${a#* }" -v b="${b#* }" -v frames=$((long - short)) 'BEGIN { printf "%.0f\n", (b - a) / frames }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A names=([gst]="GStreamer (zoetradec ! fakesink)" [vlc]="VLC (libvlc, RGBA pictures)"
                  [qt]="Qt 6 (QImageReader)" [pixbuf]="gdk-pixbuf (animation iterator)")
declare -A kinds=([grey_alpha]="grey+alpha" [rgb]="R,G,B")
if ! $smoke; then
  echo
  echo "Each plugin's CPU time a frame, 640x480, whole-canvas frames (median of $rounds rounds):"
  printf '%-36s %-11s %12s %12s %7s\n' plugin file "before (us)" "after (us)" ratio
fi
for host in gst vlc qt pixbuf; do
  if [ ! -x "$after/bench/plugins/zoetra_plugin_bench_$host" ]; then
    echo "${names[$host]}: not built here; left out"
    continue
  fi
  for kind in grey_alpha rgb; do
    old=() new=()
    for _ in $(seq "$rounds"); do
      old+=("$(per_frame "$before" "$host" "$kind")")
      new+=("$(per_frame "$after" "$host" "$kind")")
    done
    $smoke && continue
    o=$(printf '%s\n' "${old[@]}" | median)
    n=$(printf '%s\n' "${new[@]}" | median)
    printf '%-36s %-11s %12s %12s %7s\n' "${names[$host]}" "${kinds[$kind]}" "$o" "$n" \
      "$(awk -v o="$o" -v n="$n" 'BEGIN { printf "%.2f", n / o }')"
  done
done
if $smoke; then echo "plugin bench: every host played its files"; fi
