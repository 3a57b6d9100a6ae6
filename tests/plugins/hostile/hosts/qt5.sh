# The Qt 5 image format plugin (see qt.sh). Qt 5 has no allocation limit
# for images: a frame is as large as the canvas, whatever its size.
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/qt.sh"

host_expected() {
  if [ "$1" = large_first_frame ]; then
    printf 'frames 201\nend end\nmessage \n'
  else
    qt_expected "$@"
  fi
}

host_bounds() {
  case $1 in
    # 201 QImages of 256 MiB each, 2 s a frame with the report's checksum.
    large_first_frame) echo "skip Qt 5 delivers 201 whole 256 MiB QImages, 2 s each with the report's checksum: 400 s" ;;
    # Left to Qt 5's own PNG reader, which decodes the 16384 x 16384 image
    # data (1 GiB) as a still.
    large_first_frame_over_limit) echo "3500 30" ;;
    *) echo "$2 $3" ;;
  esac
}

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = play ]; then qt_play "$@"; fi
