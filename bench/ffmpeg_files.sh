#!/usr/bin/env bash
# Writes the animations the benchmarks decode beside ffmpeg, with ffmpeg's
# own APNG encoder: 640x480 RGBA blending OVER, 720p RGB with sub-frames, a
# 1080p sprite, 640x480 RGBA disposing PREVIOUS, and 720p RGB and 1080p
# RGBA whole frames; ten seconds at 25 frames a second each, so that
# decoding, not starting a process, is what is timed. Written once; kept
# for later runs.
#
# Usage: ffmpeg_files.sh WORK-DIR
set -euo pipefail
work=${1:?usage: ffmpeg_files.sh WORK-DIR}
mkdir -p "$work"

encode() {
  local name=$1; shift
  [ -s "$work/$name" ] && return
  ffmpeg -hide_banner -loglevel error -y "$@" -t 10 -plays 0 -f apng "$work/$name.part"
  mv -f "$work/$name.part" "$work/$name"
}
encode rgba-over-640x480.png -f lavfi -i "testsrc2=s=640x480:r=25,format=rgba"
encode rgb-subframes-1280x720.png -f lavfi -i "testsrc2=s=1280x720:r=25" \
  -f lavfi -i "testsrc=s=320x240:r=25" -filter_complex \
  "[0]trim=end_frame=1,loop=loop=-1:size=1,setpts=N/25/TB[bg];[bg][1]overlay=x='mod(t*300,960)':y=200,format=rgb24"
encode rgba-sprite-1920x1080.png -f lavfi -i "color=c=black@0.0:s=1920x1080:r=25,format=rgba" \
  -f lavfi -i "testsrc2=s=160x120:r=25" -filter_complex \
  "[1]format=rgba[s];[0][s]overlay=x='mod(t*500,1760)':y='mod(t*300,960)',format=rgba"
encode rgba-previous-640x480.png -f lavfi -i "testsrc=s=640x480:r=25" \
  -f lavfi -i "testsrc2=s=160x120:r=25" -filter_complex \
  "[0]trim=end_frame=1,loop=loop=-1:size=1,setpts=N/25/TB,format=rgba[bg];[1]format=rgba[s];[bg][s]overlay=x='mod(n*211,480)':y='mod(n*137,360)',format=rgba"
encode rgb-whole-1280x720.png -f lavfi -i "testsrc2=s=1280x720:r=25,format=rgb24"
encode rgba-whole-1920x1080.png -f lavfi -i "testsrc2=s=1920x1080:r=25,format=rgba"
