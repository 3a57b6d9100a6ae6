# What the gst-launch-1.0 adapters share, sourced by gst-filesrc.sh and
# gst-fdsrc.sh: the pipeline ends in a fakesink, and GStreamer's scheduling
# log tells each buffer that reached it with its time stamps, written on the
# streaming thread as it happens. (gst-launch -v prints from its main loop,
# which drops the reports still queued when an error ends it: they cannot
# count frames.)

# gst-launch-1.0 1.22 quits its main loop from the thread that posts an
# error; an error posted before the loop runs (a file refused while the
# pipeline starts) is then missed, and the tool waits forever with the error
# printed and the pipeline never set to NULL. That hang is the tool's: it is
# cut short after a grace time and told apart, in its own words on standard
# error. A hang anywhere else (after "Setting pipeline to NULL") is not.
grace_s=2

# gst_launch ELEMENT_OPTIONS SOURCE...
gst_launch() {
  local options=$1
  shift
  local logs
  logs=$(mktemp -d)
  # shellcheck disable=SC2086
  GST_DEBUG=GST_SCHEDULING:5 GST_DEBUG_NO_COLOR=1 stdbuf -oL \
    gst-launch-1.0 "$@" ! zoetradec $options ! fakesink sync=false \
    <&0 >"$logs/out" 2>"$logs/err" &
  local pid=$! missed_quit_since=
  while kill -0 "$pid" 2>/dev/null; do
    if [ -z "$missed_quit_since" ] &&
      head -c 1048576 "$logs/err" | grep "doesn't want to preroll" >/dev/null &&
      ! grep -q "^Setting pipeline to NULL" "$logs/out"; then
      missed_quit_since=$SECONDS
    fi
    if [ -n "$missed_quit_since" ] && [ $((SECONDS - missed_quit_since)) -ge "$grace_s" ] &&
      ! grep -q "^Setting pipeline to NULL" "$logs/out"; then
      kill -KILL "$pid"
      wait "$pid"
      cat "$logs/out"
      cat "$logs/err" >&2
      echo "gst-launch-1.0 missed the quit of its main loop after the error; stopped" >&2
      rm -rf "$logs"
      exit 3
    fi
    sleep 0.05
  done
  wait "$pid"
  local status=$?
  cat "$logs/out"
  cat "$logs/err" >&2
  rm -rf "$logs"
  exit "$status"
}

host_parse() {
  awk '
    /<fakesink0:sink> calling chainfunction/ && match($0, /pts [0-9]+:[0-9]+:[0-9.]+/) {
      split(substr($0, RSTART + 4, RLENGTH - 4), t, ":")
      pts = t[1] * 3600 + t[2] * 60 + t[3]
      if (seen && pts < last) printf "problem a time stamp goes back: %s\n", $0
      if (t[1] == 99) printf "problem a buffer without a time stamp: %s\n", $0
      seen = 1
      last = pts
    }
    /<fakesink0:sink> called chainfunction .* returned ok/ { frames++ }
    /^ERROR: from element .*GstZoetraDec/ && message == "" {
      message = $0
      sub(/^ERROR: from element [^ ]*: /, "", message)
    }
    /^Got EOS from element/ { eos = 1 }
    END {
      printf "frames %d\nend %s\nmessage %s\n", frames, eos && message == "" ? "end" : "error", message
    }' "$1" "$2"
  if grep -q "^gst-launch-1.0 missed the quit" "$2"; then
    echo "note gst-launch-1.0 missed its main loop's quit, stopped after ${grace_s} s"
  fi
  if grep -q "CRITICAL\|g_malloc\|assertion" "$2"; then
    echo "problem GLib reported: $(grep -m1 "CRITICAL\|g_malloc\|assertion" "$2")"
  fi
}

# A frame that fails is named, with the frames played before it; a refused
# file gives the library's reason.
gst_expected() {
  local name=$1 frames=$2 end=$3 reason=$4
  printf 'frames %s\nend %s\nmessage %s\nduration \n' "$frames" "$end" "$reason"
  case $reason in
    *"more pixels than the limit"*) echo "message the element's max-pixels property raises the limit" ;;
    *"more frames than the limit"*) echo "message the element's max-frames property raises the limit" ;;
    *"more memory than the limit"*) echo "message the element's max-bytes property raises the limit" ;;
  esac
  if [ "$end" = error ] && [ "$reason" = "the file is damaged at this frame" ]; then
    echo "message Frame $((frames + 1)) of "
    case $frames in
      0) echo "message no frame was played." ;;
      1) echo "message 1 frame was played before it." ;;
      *) echo "message $frames frames were played before it." ;;
    esac
  fi
}

host_expected() { gst_expected "$@"; }

gst_bounds() {
  case $1 in
    delays_65535_no_limit) echo "$2 30" ;;
    *) echo "$2 $3" ;;
  esac
}
host_bounds() { gst_bounds "$@"; }

# Beyond the default limits, as a host that raises them: the frame count
# unchecked (the frames a cut file holds, then the error naming the next),
# and delays that pass GStreamer's largest time (the stream ends there).
host_extra_cases() {
  printf 'huge_frame_count_no_limit\thuge_frame_count.png\t2\terror\t-\tthe file is damaged at this frame\tmax-frames=0\n'
  # 1 GiB a picture: with the pixel limit raised, the memory limit refuses it.
  printf 'large_first_frame_pixels_raised\tlarge_first_frame_over_limit.png\t0\terror\t-\tthe file needs more memory than the limit allows\tmax-pixels=0\n'
  # 65535 s a frame: the frame starting at 140739 x 65535 s is the last
  # whose start GStreamer can carry (G_MAXINT64 ns).
  printf 'delays_65535_no_limit\tdelays_65535_many.png\t140740\tend\t-\t-\tmax-frames=0\n'
}
