# zoetradec fed by fdsrc: push mode, the element collects the bytes.
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/gst-launch.sh"

# An endless run of chunks never reaches IEND: collecting stops at the
# byte limit, before any frame.
host_expected() {
  if [ "$1" = stream_chunks ]; then
    printf 'frames 0\nend error\nmessage The stream is larger than 1073741824 bytes\nduration \n'
  else
    gst_expected "$@"
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = play ]; then
  case $2 in
    stream:*) "$HOSTILE_WRITER" --stream "${2#stream:}" | (gst_launch "$3" fdsrc fd=0) ;;
    *) gst_launch "$3" fdsrc fd=0 <"$HOSTILE_DIR/$2" ;;
  esac
fi
