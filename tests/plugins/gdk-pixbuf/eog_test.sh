#!/usr/bin/env bash
# eog, GNOME's image viewer, animates an APNG named *.apng through the
# loader: in an Xvfb screen, screenshots taken over time must show the
# file's first frame and later its second, each exactly as the library
# composes it, in eog's window.
#
# Usage: eog_test.sh FIXTURE_DIR SCREEN_FRAME (the comparing program)
# with GDK_PIXBUF_MODULE_FILE and XDG_DATA_DIRS set as for the loader test.
set -euo pipefail
dir=$1
screen_frame=$2
source "$(dirname "${BASH_SOURCE[0]}")/../screen_session.sh"

read -r width height < <(awk '$1 == "screen" { print $6, $7 }' "$dir/manifest")

start_xvfb 640x480x24

# eog keeps its settings in memory and its files in the test's own
# directories; the loader's debug lines show that Zoetra decoded.
mkdir -p "$out/home" "$out/config" "$out/cache"
HOME="$out/home" XDG_CONFIG_HOME="$out/config" XDG_CACHE_HOME="$out/cache" \
  XDG_DATA_HOME="$out/home" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 G_MESSAGES_DEBUG=Zoetra \
  eog "$dir/screen.apng" </dev/null >"$out/eog.out" 2>"$out/eog.err" &
app=$!

# shown FRAME: whether a screenshot now shows it; its place in "$out/at".
shown() {
  xwd -root -silent >"$out/shot.xwd" 2>/dev/null &&
    "$screen_frame" "$out/shot.xwd" "$dir/screen.frames" "$width" "$height" "$1" >"$out/at"
}
# Each frame is up for 3 s at a time; a minute allows for a slow start.
wait_for() {
  local deadline=$((SECONDS + 60))
  until shown "$1"; do
    if [ "$SECONDS" -ge "$deadline" ] || ! kill -0 "$app" 2>/dev/null; then
      echo "frame $(($1 + 1)) never appeared in eog's window" >&2
      cat "$out/eog.err" >&2
      return 1
    fi
    sleep 0.2
  done
}

wait_for 0
first_at=$(cat "$out/at")
first_time=$SECONDS
wait_for 1
second_at=$(cat "$out/at")
if [ "$first_at" != "$second_at" ]; then
  echo "the frames appeared at different places: $first_at, then $second_at" >&2
  exit 1
fi
grep -q 'apiApngReadNextFrame' "$out/eog.out" ||
  { echo "eog did not decode through Zoetra" >&2; exit 1; }
echo "eog's window showed the ${width}x${height} file's frame 1 exactly at $first_at," \
  "then frame 2 exactly there $((SECONDS - first_time)) s later"
