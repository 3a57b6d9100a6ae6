# zoetradec pulling from filesrc: the library reads the file through its
# stream callbacks.
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/gst-launch.sh"

host_bounds() {
  case $1 in
    stream_*) echo "skip filesrc reads files" ;;
    *) gst_bounds "$@" ;;
  esac
}

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = play ]; then
  gst_launch "$3" filesrc location="$HOSTILE_DIR/$2"
fi
