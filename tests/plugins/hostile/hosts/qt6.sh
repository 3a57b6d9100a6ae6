# The Qt 6 image format plugin through its test program's report mode
# (report.sh).
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/report.sh"

host_expected() {
  if [ "$1" = large_first_frame ]; then
    # 256 MiB a frame: over Qt 6's allocation limit for images (128 MB).
    printf 'frames 0\nend error\nmessage frame 1 of 201: not enough memory\n'
  else
    report_expected "$@"
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = play ]; then report_play "$@"; fi
