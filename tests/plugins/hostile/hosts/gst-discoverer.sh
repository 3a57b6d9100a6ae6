# gst-discoverer-1.0: typefinding, then the first frame (preroll), the
# duration and the size; a file refused or failing at its first frame is
# an error with the reason.

host_parse() {
  awk '
    /^An error was encountered/ { error = 1; getline; message = $0; sub(/^ +/, "", message) }
    /^ *Duration: / { duration = $2 }
    END { printf "frames any\nend %s\nmessage %s\nduration %s\n", error ? "error" : "end", message, duration }' "$1"
}

# Preroll needs the first frame only: a file with one good frame is
# discovered whole, with the duration the library reports. Bytes that no
# typefinder claims are GStreamer's to report; a PNG cut before its acTL
# could be a still one, which GStreamer's own PNG typefinder takes.
host_expected() {
  local name=$1 frames=$2 end=$3 reason=$4 duration=$5
  if [ "$name" = zeros ]; then
    printf 'frames any\nend error\nmessage Could not determine type of stream\nduration \n'
  elif [ "$name" = cut_in_header ]; then
    printf 'frames any\nend end\nmessage \nduration \n'
  elif [ "$frames" -gt 0 ]; then
    local ns=$((duration * 1000))
    printf 'frames any\nend end\nmessage \nduration %d:%02d:%02d.%09d\n' $((ns / 3600000000000)) \
      $((ns / 60000000000 % 60)) $((ns / 1000000000 % 60)) $((ns % 1000000000))
  else
    [ "$reason" = "the file is damaged at this frame" ] && reason="Frame 1 of "
    printf 'frames any\nend error\nmessage %s\nduration \n' "$reason"
  fi
}

host_bounds() {
  case $1 in
    stream_*) echo "skip gst-discoverer-1.0 takes URIs of files" ;;
    *) echo "$2 $3" ;;
  esac
}

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = play ]; then
  exec gst-discoverer-1.0 "$HOSTILE_DIR/$2"
fi
