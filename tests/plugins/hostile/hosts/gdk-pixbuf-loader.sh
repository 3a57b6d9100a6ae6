# A GdkPixbufLoader fed from a GInputStream in 64 KiB pieces, as eog and
# gdk_pixbuf_animation_new_from_stream read: files, and streams through
# /dev/stdin. The program gives up reading halfway to the time limit, as a
# user stops waiting: an application reads to the end of the stream, and
# gdk-pixbuf gives a loader no way to end it.
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/gdk-pixbuf.sh"

host_expected() {
  case $1 in
    stream_after_iend)
      # The file's frames once the program stops reading the endless rest,
      # of which the loader keeps nothing.
      printf 'frames %s\nend reading\nmessage \n' "$2" ;;
    stream_chunks)
      # No IEND ever: collecting stops at the byte limit, before any frame.
      printf 'frames 0\nend error\nmessage the file needs more memory than the limit allows\n' ;;
    *) pixbuf_expected "$1" "$2" "$3" "$4" ;;
  esac
}

host_bounds() { pixbuf_bounds "$@"; }

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = play ]; then
  # Late enough for a stream without IEND to reach the byte limit, early
  # enough for valgrind to report before the time limit.
  give_up_s=$((HOSTILE_LIMIT_S / 2))
  case $2 in
    stream:*) "$HOSTILE_WRITER" --stream "${2#stream:}" |
      (pixbuf_play loader /dev/stdin "$give_up_s") ;;
    *) pixbuf_play loader "$HOSTILE_DIR/$2" "$give_up_s" ;;
  esac
fi
