# The Qt 5 image format plugin through its test program's report mode
# (report.sh). Qt 5 has no allocation limit for images: a frame is as large
# as the canvas, whatever its size.
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/report.sh"

host_bounds() {
  case $1 in
    large_first_frame)
      echo "skip Qt 5 delivers 201 whole 256 MiB QImages, 2 s each with the report's checksum: 400 s" ;;
    # Left to Qt 5's own PNG reader, which decodes the 16384 x 16384 image
    # data (1 GiB) as a still.
    large_first_frame_over_limit) echo "3500 30" ;;
    *) echo "$2 $3" ;;
  esac
}

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = play ]; then report_play "$@"; fi
