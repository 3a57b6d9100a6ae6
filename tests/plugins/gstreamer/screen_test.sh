#!/usr/bin/env bash
# gst-play-1.0 plays an APNG in a real window (Xvfb, ximagesink); a
# screenshot of the window a while after the animation reached its last
# frame must show that frame as the library composes it. The screen fixture's
# last frame is a sub-frame over the second and stays up for a minute.
#
# Usage: screen_test.sh FIXTURE_DIR (written by make_gst_fixtures)
set -euo pipefail
dir=$1
source "$(dirname "${BASH_SOURCE[0]}")/../screen_session.sh"

read -r width height <"$dir/screen.size"
frame_bytes=$((width * height * 4))

start_xvfb 320x240x24

gst-play-1.0 --no-interactive --videosink=ximagesink "$dir/screen.png" \
  </dev/null >"$out/play.out" 2>"$out/play.err" &
app=$!

# The player's window: the picture's own size, as ximagesink does not scale.
window=""
for _ in $(seq 200); do
  window=$(xwininfo -root -tree 2>/dev/null | awk -v size="${width}x${height}+" \
    'index($0, size) { print $1; exit }')
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no ${width}x${height} window appeared" >&2; cat "$out/play.err" >&2; exit 1; }

# The first two frames last 0.2 s each; the third is on screen from 0.4 s.
sleep 1.5
gst-launch-1.0 -q ximagesrc xid="$window" num-buffers=1 use-damage=false ! videoconvert ! \
  "video/x-raw,format=RGBA,width=$width,height=$height" ! filesink location="$out/shot.raw" \
  >/dev/null 2>"$out/shot.err" || { cat "$out/shot.err" >&2; exit 1; }

# head reads the file and tail the whole pipe: nothing quits early, so no
# SIGPIPE fails the pipe.
frame() { head -c $((($1 + 1) * frame_bytes)) "$dir/screen.RGBA.raw" | tail -c "$frame_bytes" >"$out/frame$1.raw"; }
frame 1
frame 2
# max |difference| and the number of differing bytes, from cmp's octal listing
compare() {
  cmp -l "$1" "$2" | gawk '{ d = strtonum("0" $2) - strtonum("0" $3); if (d < 0) d = -d;
    if (d > max) max = d; n++ } END { printf "%d %d\n", max, n }'
}
[ "$(stat -c %s "$out/shot.raw")" = "$frame_bytes" ] || { echo "screenshot has the wrong size" >&2; exit 1; }
read -r max differing < <(compare "$out/shot.raw" "$out/frame2.raw")
read -r _ differing_from_second < <(compare "$out/shot.raw" "$out/frame1.raw")
echo "screenshot of the ${width}x${height} window: max difference $max over $differing of" \
  "$frame_bytes bytes from the last frame; $differing_from_second bytes differ from the frame before it"
# Xvfb at 24 bits shows opaque pictures as they are (the shot's alpha is
# 255, as the file's is): no tolerance needed.
[ "$max" = 0 ] && [ "$differing_from_second" -gt 0 ]
