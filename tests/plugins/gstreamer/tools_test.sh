#!/usr/bin/env bash
# The plugin through GStreamer's own tools, as a user runs them:
# gst-inspect-1.0 finds it, gst-discoverer-1.0 reports each file's video
# stream, size and exact duration, gst-launch-1.0 writes the library's frames
# byte for byte in every format, damaged and refused files fail with a message
# that says why, and nothing of the library's (its trace lines, libpng's
# texts) reaches a tool's standard output or error. No tool may report a leak
# (GST_TRACERS=leaks).
#
# Usage: tools_test.sh FIXTURE_DIR (written by make_gst_fixtures)
set -uo pipefail
dir=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run NAME EXPECTED_STATUS COMMAND...: standard output and standard error go
# to $out/NAME.out and $out/NAME.err.
# EXPECTED_STATUS "refused" is a failure that may hang after printing its
# error: gst-launch-1.0 1.22 now and then never exits when the error comes
# while the pipeline is still starting (GStreamer's own wavparse does the
# same on a file it refuses), so such a run gets 10 s and its message counts.
run() {
  local name=$1 expected=$2 limit=60
  shift 2
  [ "$expected" = refused ] && limit=10
  # A hang fails the run instead of stalling it.
  timeout -k 5 "$limit" "$@" >"$out/$name.out" 2>"$out/$name.err"
  local status=$?
  [ "$status" = 124 ] && [ "$expected" != refused ] && fail "$name: '$*' hung"
  if { [ "$expected" = 0 ] && [ "$status" != 0 ]; } || { [ "$expected" != 0 ] && [ "$status" = 0 ]; }; then
    fail "$name: '$*' exited with $status"
    sed 's/^/    /' "$out/$name.err" >&2
  fi
  if grep -q "Leaks detected" "$out/$name.err"; then fail "$name: leaks"; fi
  if grep -qE "apiApngReadNextFrame|libpng" "$out/$name.out" "$out/$name.err"; then
    fail "$name: the library's own lines reached the tool's output"
  fi
}

expect_in() {
  local name=$1 stream=$2 text=$3
  grep -qF -- "$text" "$out/$name.$stream" || fail "$name: no '$text' in its output"
}

# 0:00:00.773333000 from nanoseconds, as GStreamer prints time.
gst_time() {
  local ns=$1
  printf '%d:%02d:%02d.%09d' $((ns / 3600000000000)) $((ns / 60000000000 % 60)) \
    $((ns / 1000000000 % 60)) $((ns % 1000000000))
}

run inspect_element 0 gst-inspect-1.0 zoetradec
expect_in inspect_element out "Codec/Decoder/Video"
expect_in inspect_element out "video/x-apng"
expect_in inspect_element out "loop"
run inspect_plugin 0 gst-inspect-1.0 zoetra
expect_in inspect_plugin out "zoetradec: Zoetra APNG decoder"
expect_in inspect_plugin out "video/x-apng: apng, png"

while read -r name frames good loops formats; do
  [ "$frames" = 0 ] && continue
  read -r width height <"$dir/$name.size"
  if [ "$good" = "$frames" ]; then
    duration=$(awk '{ end = $1 + $2 } END { print end }' "$dir/$name.times")
    run "discover_$name" 0 gst-discoverer-1.0 "$dir/$name.png"
    expect_in "discover_$name" out "Duration: $(gst_time "$duration")"
    expect_in "discover_$name" out "video #0: video/x-apng"
    expect_in "discover_$name" out "Width: $width"
    expect_in "discover_$name" out "Height: $height"
  fi
  for format in $formats; do
    # Pulled from filesrc, and pushed through a queue.
    for via in "" "queue !"; do
      label="launch_${name}_${format}${via:+_pushed}"
      # Unbuffered: on an error gst-launch-1.0 stops the pipeline while the
      # EOS that follows the error may still be flushing filesink's buffer.
      # shellcheck disable=SC2086
      run "$label" "$([ "$good" = "$frames" ] && echo 0 || echo 1)" \
        gst-launch-1.0 -q filesrc location="$dir/$name.png" ! $via zoetradec ! \
        "video/x-raw,format=$format" ! filesink buffer-mode=unbuffered location="$out/$label.raw"
      cmp -s "$out/$label.raw" "$dir/$name.$format.raw" ||
        fail "$label: the frames differ from the library's ($(stat -c %s "$out/$label.raw") bytes," \
          "expected $(stat -c %s "$dir/$name.$format.raw"))"
    done
  done
  if [ "$good" != "$frames" ]; then
    expect_in "launch_${name}_RGBA" err "Frame $((good + 1)) of $frames is damaged"
  fi
done <"$dir/manifest"

# Players that open a file at a position (resuming it, or a thumbnailer)
# seek right after the pipeline prerolled, while playbin's converters may
# still make the element negotiate again: gst-play-1.0 -s plays on from the
# frame on screen at that moment, with no error, every run. Its sink writes
# the frames to a file, truncated by the seek's flush, on the clock as a
# video sink shows them: gst-play-1.0 sets PLAYING at once and seeks when
# the preroll is reported, so a sink that did not wait could play the whole
# file before the seek, and the player quit at that end.
for name in clip sample; do
  grep -q "^$name " "$dir/manifest" || continue
  read -r _ _ _ _ format _ < <(grep "^$name " "$dir/manifest")
  read -r width height <"$dir/$name.size"
  # The first frame that ends after 1 s, and the bytes from it on.
  first=$(awk '$1 + $2 > 1000000000 { print NR - 1; exit }' "$dir/$name.times")
  frame_bytes=$(($(stat -c %s "$dir/$name.$format.raw") / $(wc -l <"$dir/$name.times")))
  tail -c +$((first * frame_bytes + 1)) "$dir/$name.$format.raw" >"$out/$name.from1s.raw"
  played=0
  for attempt in $(seq 20); do
    label="start_${name}_$attempt"
    run "$label" 0 gst-play-1.0 --no-interactive --audiosink=fakesink -s 1 \
      --videosink="videoconvert ! video/x-raw,format=$format ! filesink sync=true location=$out/$label.raw" \
      "$dir/$name.png" </dev/null
    if grep -qE "ERROR|CRITICAL|WARNING" "$out/$label.out" "$out/$label.err"; then
      fail "$label: gst-play-1.0 -s 1 reported: $(grep -hE "ERROR|CRITICAL|WARNING" "$out/$label.out" "$out/$label.err" | head -n 2)"
    elif ! cmp -s "$out/$label.raw" "$out/$name.from1s.raw"; then
      fail "$label: the frames from 1 s differ from the library's ($(stat -c %s "$out/$label.raw") bytes," \
        "expected $(stat -c %s "$out/$name.from1s.raw"))"
    else
      played=$((played + 1))
    fi
  done
  echo "gst-play-1.0 -s 1 $name.png (${width}x${height}, from frame $((first + 1))): $played of 20 runs right"
done

# A file libpng warns about (OVER on grey) and one it finds damaged, as a
# user runs them: the tool's own report only.
run quiet_warnings 0 gst-launch-1.0 filesrc location="$dir/grey8.png" ! zoetradec ! fakesink
run quiet_damage 1 gst-launch-1.0 filesrc location="$dir/damaged_middle.png" ! zoetradec ! fakesink

run refuse_still refused gst-launch-1.0 -q filesrc location="$dir/still.png" ! zoetradec ! fakesink
expect_in refuse_still err "a still PNG, not an animation"
run refuse_not_png refused gst-launch-1.0 -q filesrc location="$dir/not_png.png" ! zoetradec ! fakesink
expect_in refuse_not_png err "not a PNG file"

# Pushed bytes are held up to max-bytes, then refused.
size=$(stat -c %s "$dir/timeline.png")
run push_over_limit refused sh -c "gst-launch-1.0 -q fdsrc fd=0 ! zoetradec max-bytes=$((size - 1)) ! \
  fakesink <'$dir/timeline.png'"
expect_in push_over_limit err "larger than $((size - 1)) bytes"

if [ "$failures" != 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
