# What the Qt adapters (qt6.sh, qt5.sh) share: a Qt image format plugin
# through its test program's report mode
# (QImageReader, one line a frame, then "end" or "error");
# ZOETRA_QT_REPORT names the program, and QT_PLUGIN_PATH its plugin. Streams
# come through /dev/stdin, a sequential device. Qt leaves a file the plugin
# does not take to its own PNG reader.
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/library-refusal.sh"

host_parse() {
  awk '/^frame / { frames++ } /^(end|error)$/ { end = $0 } END { printf "frames %d\nend %s\n", frames, end }' "$1"
  sed -n 's/^zoetra\.imageformats: [^:]*: /message /p' "$2" | head -1
}

qt_expected() {
  local name=$1 frames=$2 end=$3 reason=$4
  case $name in
    large_first_frame)
      # 256 MiB a frame: over Qt 6's allocation limit for images (128 MB).
      printf 'frames 0\nend error\nmessage frame 1 of 201: not enough memory\n'
      return ;;
    stream_zeros)
      printf 'frames 0\nend error\nmessage \n'
      return ;;
  esac
  if refused_at_open "$frames" "$end" "$reason"; then
    # Qt's own PNG reader shows the image data as a still, or fails on it.
    printf 'frames any\nend any\nmessage \n'
  else
    printf 'frames %s\nend %s\nmessage %s\n' "$frames" "$end" "$reason"
    [ "$end" = error ] && echo "message frame $((frames + 1)) of "
  fi
}

qt_play() {
  case $2 in
    stream:*) "$HOSTILE_WRITER" --stream "${2#stream:}" | (exec "$ZOETRA_QT_REPORT" --report /dev/stdin) ;;
    *) exec "$ZOETRA_QT_REPORT" --report "$HOSTILE_DIR/$2" ;;
  esac
}

host_expected() { qt_expected "$@"; }
